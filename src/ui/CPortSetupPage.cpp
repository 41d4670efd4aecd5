// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortSetupPage.h"

#include "AddressResolver.h"
#include "CAdvancedSettingsPage.h"
#include "CBasicSettingsForm.h"
#include "CPortControl.h"
#include "CPortListModel.h"
#include "InertKeys.h"
#include "MessageBoxes.h"
#include "MessageText.h"
#include "PortRules.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <thread>

// Both forms get the same mode and taken names. The stack holds the simple form at index 0 and the
// tabs at index 1, so the simple layout shows first.
CPortSetupPage::CPortSetupPage(Mode mode, CPortControl& control, const CTakenPortNames& names,
                               QWidget* parent)
    : QWidget(parent), m_mode(mode), m_control(control),
      m_simple(new CBasicSettingsForm(mode == Mode::Edit, names)),
      m_tabbed(new CBasicSettingsForm(mode == Mode::Edit, names)), m_advancedPage(new CAdvancedSettingsPage),
      m_innerTabs(new QTabWidget), m_layouts(new QStackedWidget),
      m_advanced(new QCheckBox(UiText(text_id::Advanced))),
      m_apply(new QPushButton(UiText(mode == Mode::Create ? text_id::Create : text_id::Edit))) {
    m_innerTabs->setTabPosition(QTabWidget::South);
    m_innerTabs->addTab(m_tabbed, UiText(text_id::Basic));
    m_innerTabs->addTab(m_advancedPage, UiText(text_id::Advanced));
    m_layouts->addWidget(m_simple);
    m_layouts->addWidget(m_innerTabs);
    m_apply->setAutoDefault(false);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_advanced);
    bottom->addStretch(1);
    bottom->addWidget(m_apply);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(m_layouts, 1);
    layout->addLayout(bottom);
    // Only the button applies the page, and the window is ended from its own menu.
    MakeEnterAndEscapeInert(*this);

    // The signals of both forms are wired, since either can be the active one. The Advanced tab
    // follows the network mode whichever form shows it.
    for (CBasicSettingsForm* form : {m_simple, m_tabbed}) {
        connect(form, &CBasicSettingsForm::ApplyFocusRequested, m_apply,
                [this] { m_apply->setFocus(Qt::TabFocusReason); });
        connect(form, &CBasicSettingsForm::NetworkModeShown, m_advancedPage,
                &CAdvancedSettingsPage::FollowNetworkMode);
    }
    // The Advanced tab is put in step with the tabbed form's starting mode before any signal has
    // arrived.
    m_advancedPage->FollowNetworkMode(m_tabbed->NetworkMode());
    connect(m_advanced, &QCheckBox::clicked, this, &CPortSetupPage::SwitchLayout);
    connect(m_apply, &QPushButton::clicked, this, &CPortSetupPage::Apply);
    if (m_mode == Mode::Edit) {
        // Deleting the shown port must not leave its settings behind, ready to be applied.
        auto dropGonePort = [this] {
            // A RowOf below 0 means the shown port's row is gone. An id of -1 means nothing is
            // shown, so there is nothing to drop.
            if (m_vspId != -1 && m_control.Rows().RowOf(m_vspId) < 0)
                ShowNoPort();
        };
        connect(&m_control.Rows(), &QAbstractItemModel::rowsRemoved, this, dropGonePort);
        connect(&m_control.Rows(), &QAbstractItemModel::modelReset, this, dropGonePort);
        // The Edit page starts empty and disabled until a port is loaded.
        ShowNoPort();
    }
}

CBasicSettingsForm& CPortSetupPage::ActiveBasicForm() const {
    // The Advanced box decides which form is live: ticked means the tabbed one.
    return m_advanced->isChecked() ? *m_tabbed : *m_simple;
}

void CPortSetupPage::SwitchLayout(bool advanced) {
    CBasicSettingsForm& from = advanced ? *m_simple : *m_tabbed;
    CBasicSettingsForm& to = advanced ? *m_tabbed : *m_simple;
    // Values leave the form being hidden only when its port fields pass the check. Otherwise the
    // box is set back and the layout stays. setChecked does not emit clicked, so this does not
    // call itself again.
    if (!from.CheckPortFields()) {
        m_advanced->setChecked(!advanced);
        return;
    }
    to.ShowValues(from.TakeValues());
    m_layouts->setCurrentWidget(advanced ? static_cast<QWidget*>(m_innerTabs) : m_simple);
    // Entering the tabbed layout always opens the Basic tab at index 0.
    if (advanced)
        m_innerTabs->setCurrentIndex(0);
}

void CPortSetupPage::LoadPort(int vspId) {
    const std::optional<PortView> port = m_control.Port(vspId);
    // An unknown id leaves the page as it was, including the shown port and any typed values.
    if (!port)
        return;
    m_vspId = vspId;
    m_simple->LoadPort(port->settings);
    m_tabbed->LoadPort(port->settings);
    m_advancedPage->LoadPort(port->settings);
    // Enables the page again after ShowNoPort disabled it.
    setEnabled(true);
}

void CPortSetupPage::FollowPort(int vspId) {
    // Example: 0 or a deleted id empties the page. The id already shown changes nothing, so the
    // typed values survive.
    if (!m_control.Port(vspId))
        ShowNoPort();
    else if (vspId != m_vspId)
        LoadPort(vspId);
}

void CPortSetupPage::ShowNoPort() {
    m_vspId = -1;
    m_simple->Clear();
    m_tabbed->Clear();
    // The Advanced tab is blanked by loading default settings into it.
    m_advancedPage->LoadPort(PortSettings());
    setEnabled(false);
}

void CPortSetupPage::Refresh() {
    m_simple->RefillPortBox();
    m_tabbed->RefillPortBox();
}

void CPortSetupPage::ReloadPort(int vspId) {
    if (vspId == m_vspId)
        LoadPort(vspId);
}

void CPortSetupPage::SetComment(int vspId, const QString& comment) {
    // Comments of other ports are ignored. Both forms take the comment, so either layout shows it.
    if (vspId != m_vspId)
        return;
    m_simple->SetComment(comment);
    m_tabbed->SetComment(comment);
}

void CPortSetupPage::Apply() {
    // A further apply while a host is still being resolved is ignored.
    if (m_resolving)
        return;
    CBasicSettingsForm& form = ActiveBasicForm();
    if (form.PortName().isEmpty()) {
        ShowBox(this, BoxKind::Error, UiText(text_id::SelectPort));
        emit Applied(false);
        return;
    }
    if (!form.CheckPortFields()) {
        emit Applied(false);
        return;
    }
    // A TCP server, or a port without a host, needs no name lookup and is submitted at once.
    if (form.NetworkMode() == PortMode::TcpServer || form.Host().isEmpty()) {
        Submit(false, 0);
        return;
    }
    // The rules come first, as on every other surface: a port they refuse is not worth asking a name
    // server about.
    PortSettings record;
    ReadPage(record);
    if (const CommandResult valid = m_control.ValidatePort(record); !valid) {
        ShowRefusal(this, valid);
        emit Applied(false);
        return;
    }
    // A resolver that waits for a slow name server must not freeze the window.
    ShowResolving(true);
    // The thread holds only a QPointer and copies of the host and port name, never the form
    // itself. This matters because the page may be destroyed before the answer comes.
    QPointer<CPortSetupPage> self(this);
    std::thread([self, host = form.Host().toStdString(), name = record.PortName] {
        AddressQuery query;
        query.host = host;
        ResolvedAddress found;
        const int error = ResolveAddress(query, found);
        const uint32_t ipv4 = error == 0 ? Ipv4AddressOf(found) : 0;
        // The result is posted to the application object's thread, the GUI thread, where self is
        // checked before use. After a failed lookup, ipv4 is 0.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, name, error, ipv4] {
            if (self)
                self->OnHostResolved(name, error, ipv4);
        });
    }).detach();
}

void CPortSetupPage::ShowResolving(bool resolving) {
    m_resolving = resolving;
    // The button stays disabled and the cursor busy for the whole lookup. OnHostResolved clears
    // both before anything else.
    m_apply->setEnabled(!resolving);
    if (resolving)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void CPortSetupPage::OnHostResolved(const std::string& portName, int error, uint32_t ipv4) {
    ShowResolving(false);
    if (error != 0) {
        // A failed lookup is refused with the port name and the error code, and nothing is
        // submitted.
        ShowBox(this, BoxKind::Error, ShownText(port_rules::UnknownHostRefusal(portName, error)));
        emit Applied(false);
        return;
    }
    Submit(true, ipv4);
}

void CPortSetupPage::ReadPage(PortSettings& record) {
    // Edit starts from the stored port, so fields that no form shows keep their values. Create, or
    // Edit of a port that has gone, starts from default settings.
    if (m_mode == Mode::Edit)
        if (const std::optional<PortView> port = m_control.Port(m_vspId))
            record = port->settings;
    ActiveBasicForm().ReadInto(record);
    m_advancedPage->ReadInto(record);
}

void CPortSetupPage::Submit(bool resolved, uint32_t ipv4) {
    PortSettings record;
    ReadPage(record);
    // The resolved address replaces PeerIp only when it is non-zero. Otherwise PeerIp keeps the
    // value ReadPage gave it.
    if (resolved && ipv4 != 0)
        record.PeerIp = ipv4;
    const CommandResult result =
        m_mode == Mode::Create ? m_control.CreatePort(record) : m_control.ModifyPort(m_vspId, record);
    // The result goes to ShowRefusal whether the engine took the request or refused it, and
    // Applied reports whether it was done.
    ShowRefusal(this, result);
    emit Applied(result.IsDone());
}
