// SPDX-License-Identifier: GPL-3.0-or-later
#include "CMainDlg.h"

#include "AddressResolver.h"
#include "CBasicDlg.h"
#include "COptionDlg.h"
#include "CPortControl.h"
#include "CPortListModel.h"
#include "MessageBoxes.h"
#include "MessageText.h"
#include "PortRules.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <thread>

// A port-settings panel that keeps two copies of the basic page: one shown alone, and one as the
// first tab beside an options page. The Advanced check box switches between them and carries the
// field values across. In Edit mode it follows one port id in the control's row model, loads that
// port's settings into all three pages, and empties and disables itself when the port leaves the
// model. Apply checks the active page, then either submits at once or first resolves the host on a
// detached thread, finishing in OnHostResolved on the application thread. Each Apply that is not
// ignored during a resolution ends by emitting Applied with whether the create or modify was done.
CMainDlg::CMainDlg(Mode mode, CPortControl& control, const CTakenPortNames& names, QWidget* parent)
    : QWidget(parent), m_mode(mode), m_control(control), m_simple(new CBasicDlg(mode == Mode::Edit, names)),
      m_tabbed(new CBasicDlg(mode == Mode::Edit, names)), m_options(new COptionDlg),
      m_innerTabs(new QTabWidget), m_layouts(new QStackedWidget),
      m_advanced(new QCheckBox(UiText(text_id::Advanced))),
      m_apply(new QPushButton(UiText(mode == Mode::Create ? text_id::Create : text_id::Edit))) {
    m_innerTabs->setTabPosition(QTabWidget::South);
    m_innerTabs->addTab(m_tabbed, UiText(text_id::Basic));
    m_innerTabs->addTab(m_options, UiText(text_id::Advanced));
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

    // Both copies are wired the same way, so whichever one is shown can move focus to the button
    // and keep the options page in step with its network mode.
    for (CBasicDlg* page : {m_simple, m_tabbed}) {
        connect(page, &CBasicDlg::ApplyFocusRequested, m_apply,
                [this] { m_apply->setFocus(Qt::TabFocusReason); });
        connect(page, &CBasicDlg::NetworkModeShown, m_options, &COptionDlg::FollowNetworkMode);
    }
    // Brings the options page in line with the tabbed page's mode before any NetworkModeShown
    // signal arrives.
    m_options->FollowNetworkMode(m_tabbed->NetworkMode());
    connect(m_advanced, &QCheckBox::clicked, this, &CMainDlg::SwitchLayout);
    connect(m_apply, &QPushButton::clicked, this, &CMainDlg::Apply);
    if (m_mode == Mode::Edit) {
        // Deleting the shown port must not leave its settings behind, ready to be applied.
        auto dropGonePort = [this] {
            // An m_vspId of -1 means no port is shown; a negative RowOf means the shown id has no
            // row left after a removal or a reset.
            if (m_vspId != -1 && m_control.Rows().RowOf(m_vspId) < 0)
                ShowNoPort();
        };
        connect(&m_control.Rows(), &QAbstractItemModel::rowsRemoved, this, dropGonePort);
        connect(&m_control.Rows(), &QAbstractItemModel::modelReset, this, dropGonePort);
        // Edit mode starts empty and disabled until FollowPort or LoadPort picks a port.
        ShowNoPort();
    }
}

// The page whose fields are read and checked: the tabbed copy while Advanced is ticked, the lone
// copy otherwise.
CBasicDlg& CMainDlg::ActiveBasicPage() const {
    return m_advanced->isChecked() ? *m_tabbed : *m_simple;
}

void CMainDlg::keyPressEvent(QKeyEvent* event) {
    // Neither key may apply the page or end the window.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        // Other keys go to QWidget's handler, which lets them travel on to the parent.
        QWidget::keyPressEvent(event);
    }
}

// advanced is true when moving from the lone page to the tabbed one. If the page being left has
// bad port fields, the box is set back and the layout stays, so the user fixes them where they
// are.
void CMainDlg::SwitchLayout(bool advanced) {
    CBasicDlg& from = advanced ? *m_simple : *m_tabbed;
    CBasicDlg& to = advanced ? *m_tabbed : *m_simple;
    if (!from.CheckPortFields()) {
        m_advanced->setChecked(!advanced);
        return;
    }
    // The target copy is given the values taken from the source, so the two copies never disagree
    // after a switch.
    to.ShowValues(from.TakeValues());
    m_layouts->setCurrentWidget(advanced ? static_cast<QWidget*>(m_innerTabs) : m_simple);
    // Tab 0 is the basic page, so the user lands on the same fields they just left.
    if (advanced)
        m_innerTabs->setCurrentIndex(0);
}

// An unknown id changes nothing, not even m_vspId. A known one fills all three pages from the same
// stored settings and enables the panel.
void CMainDlg::LoadPort(int vspId) {
    const std::optional<PortView> port = m_control.Port(vspId);
    if (!port)
        return;
    m_vspId = vspId;
    m_simple->LoadPort(port->settings);
    m_tabbed->LoadPort(port->settings);
    m_options->LoadPort(port->settings);
    setEnabled(true);
}

// Choosing the port already shown does not reload it, so unapplied edits survive a repeated click
// on its row.
void CMainDlg::FollowPort(int vspId) {
    if (!m_control.Port(vspId))
        ShowNoPort();
    else if (vspId != m_vspId)
        LoadPort(vspId);
}

// The options page is reset by loading default-constructed settings. Disabling the panel keeps
// Apply from being clicked with no port.
void CMainDlg::ShowNoPort() {
    m_vspId = -1;
    m_simple->Clear();
    m_tabbed->Clear();
    m_options->LoadPort(PortSettings());
    setEnabled(false);
}

void CMainDlg::Refresh() {
    m_simple->RefillPortBox();
    m_tabbed->RefillPortBox();
}

// Unlike FollowPort, this reloads even when the id is the one shown, which discards unapplied
// edits for that port.
void CMainDlg::ReloadPort(int vspId) {
    if (vspId == m_vspId)
        LoadPort(vspId);
}

// Both copies get the comment, so it does not change back when the layout is switched.
void CMainDlg::SetComment(int vspId, const QString& comment) {
    if (vspId != m_vspId)
        return;
    m_simple->SetComment(comment);
    m_tabbed->SetComment(comment);
}

void CMainDlg::Apply() {
    // A click while a host is being resolved is ignored and emits no Applied.
    if (m_resolving)
        return;
    CBasicDlg& page = ActiveBasicPage();
    if (page.PortName().isEmpty()) {
        ShowBox(this, BoxKind::Error, UiText(text_id::SelectPort));
        emit Applied(false);
        return;
    }
    if (!page.CheckPortFields()) {
        emit Applied(false);
        return;
    }
    // A TCP server, or a port with no host, needs no lookup; Submit(false, 0) keeps the peer
    // address the pages hold.
    if (page.NetworkMode() == PortMode::TcpServer || page.Host().isEmpty()) {
        Submit(false, 0);
        return;
    }
    // The rules come first, as on every other surface: a port they refuse is not worth asking a name
    // server about.
    PortSettings record;
    // Built the same way Submit builds it, so the rules check the values that would be submitted.
    ReadPage(record);
    if (const CommandResult valid = m_control.ValidatePort(record); !valid) {
        ShowRefusal(this, valid);
        emit Applied(false);
        return;
    }
    // A resolver that waits for a slow name server must not freeze the window.
    ShowResolving(true);
    // The dialog may be deleted while the thread waits. The QPointer becomes null then, and the
    // result is dropped.
    QPointer<CMainDlg> self(this);
    // The host and the port name are copied into the thread, so it never touches a widget.
    std::thread([self, host = page.Host().toStdString(), name = record.PortName] {
        AddressQuery query;
        query.host = host;
        ResolvedAddress found;
        const int error = ResolveAddress(query, found);
        // 0 stands for no address whenever the resolver reports an error.
        const uint32_t ipv4 = error == 0 ? Ipv4AddressOf(found) : 0;
        // The application object lives on the main thread, so the lambda is queued there rather
        // than run on the resolver thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, name, error, ipv4] {
            if (self)
                self->OnHostResolved(name, error, ipv4);
        });
    }).detach();
}

// The flag blocks Apply re-entry, the disabled button shows it, and the busy cursor marks the
// wait.
void CMainDlg::ShowResolving(bool resolving) {
    m_resolving = resolving;
    m_apply->setEnabled(!resolving);
    if (resolving)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void CMainDlg::OnHostResolved(const std::string& portName, int error, uint32_t ipv4) {
    ShowResolving(false);
    if (error != 0) {
        // The refusal text is built from the port name and the resolver's error code.
        ShowBox(this, BoxKind::Error, ShownText(port_rules::UnknownHostRefusal(portName, error)));
        emit Applied(false);
        return;
    }
    Submit(true, ipv4);
}

// In Edit mode the stored settings come first, so fields no page shows keep their stored values;
// Create starts from defaults. The active basic page is read, then the options page.
void CMainDlg::ReadPage(PortSettings& record) {
    if (m_mode == Mode::Edit)
        if (const std::optional<PortView> port = m_control.Port(m_vspId))
            record = port->settings;
    ActiveBasicPage().ReadInto(record);
    m_options->ReadInto(record);
}

void CMainDlg::Submit(bool resolved, uint32_t ipv4) {
    PortSettings record;
    // The pages are read again here, so a submit after a lookup uses the fields as they are when
    // the lookup ends.
    ReadPage(record);
    // A zero address is not written, so the peer address from the pages stands.
    if (resolved && ipv4 != 0)
        record.PeerIp = ipv4;
    const CommandResult result =
        m_mode == Mode::Create ? m_control.CreatePort(record) : m_control.ModifyPort(m_vspId, record);
    // Every result goes to ShowRefusal; Applied then reports whether the command was done.
    ShowRefusal(this, result);
    emit Applied(result.IsDone());
}
