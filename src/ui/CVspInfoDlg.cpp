// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVspInfoDlg.h"

#include "CPortControl.h"
#include "CPortListModel.h"
#include "CTrafficPage.h"
#include "MessageBoxes.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Labels beside the four counters; the same in every language.
const char* const CounterLabels[] = {"RX [ SERIAL -> VSP ]", "RX [ VSP -> LAN ]", "TX [ LAN -> VSP ]",
                                     "TX [ VSP -> SERIAL ]"};

} // namespace

// With CustomizeWindowHint and only WindowTitleHint, the title bar gets no close button. Together
// with keyPressEvent ignoring Escape, this leaves OK as the only way to hide the dialog. The
// dialog is modeless, so the main window stays usable.
CVspInfoDlg::CVspInfoDlg(CPortControl& control, QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_control(control),
      m_bufferUsage(new QLabel), m_pages(new QTabWidget) {
    setWindowTitle(UiText(text_id::Information));
    setModal(false);
    auto* counterPage = new QWidget;
    auto* layout = new QGridLayout(counterPage);
    for (int counter = 0; counter < 4; ++counter) {
        auto* label = new QLabel(QString::fromLatin1(CounterLabels[counter]));
        m_counters[counter] = new QLabel(QStringLiteral("0"));
        m_counters[counter]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_counters[counter]->setMinimumWidth(110);
        // The counter values can be selected, so they can be copied.
        m_counters[counter]->setTextInteractionFlags(Qt::TextSelectableByKeyboard |
                                                     Qt::TextSelectableByMouse);
        m_counters[counter]->setAccessibleName(label->text());
        label->setBuddy(m_counters[counter]);
        layout->addWidget(label, counter, 0);
        layout->addWidget(m_counters[counter], counter, 1);
        layout->addWidget(new QLabel(QStringLiteral("bytes")), counter, 2);
    }
    // The buffer line spans all three columns of row 4. The stretch on row 5 pushes the rows to
    // the top of the page.
    layout->addWidget(m_bufferUsage, 4, 0, 1, 3);
    layout->setRowStretch(5, 1);
    m_pages->addTab(counterPage, UiText(text_id::Counters));
    // The traffic page takes the control's traffic source.
    m_traffic = new CTrafficPage(m_control.Traffic());
    m_pages->addTab(m_traffic, UiText(text_id::Traffic));
    auto* dialogLayout = new QVBoxLayout(this);
    dialogLayout->addWidget(m_pages);
    auto* buttons = new QDialogButtonBox;
    QPushButton* initialize = buttons->addButton(UiText(text_id::Initialize), QDialogButtonBox::ActionRole);
    QPushButton* ok = buttons->addButton(UiText(text_id::Ok), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(initialize, &QPushButton::clicked, this, &CVspInfoDlg::Initialize);
    // OK hides the dialog instead of closing it, so the same dialog is reused by the next
    // ShowPort.
    connect(ok, &QPushButton::clicked, this, &QDialog::hide);
    dialogLayout->addWidget(buttons);
    m_refreshTimer.setInterval(RefreshMs);
    // Only showEvent starts the timer, and each tick still checks visibility before refreshing.
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            Refresh();
    });
    // rowsAboutToBeRemoved fires while the rows still exist, so their ids can still be read.
    connect(&m_control.Rows(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { ForgetRemovedPort(first, last); });
}

void CVspInfoDlg::ShowPort(int vspId) {
    m_vspId = vspId;
    const std::optional<PortView> port = m_control.Port(vspId);
    // An unknown id hands the traffic page an empty name, which stops its monitoring.
    m_traffic->ShowPort(port ? port->settings.PortName : std::string());
    if (isVisible()) {
        Refresh();
        return;
    }
    if (QWidget* owner = parentWidget()) {
        // adjustSize runs first so the size used for centring is final. Example: an owner centred
        // at (600,400) and a 300×200 dialog give a top-left corner of (450,300).
        adjustSize();
        move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    show();
    Refresh();
}

// If the port is gone, the dialog hides and the refresh count is not advanced.
void CVspInfoDlg::Refresh() {
    const std::optional<PortView> port = m_control.Port(m_vspId);
    if (!port) {
        hide();
        return;
    }
    const ByteCounters& counted = port->counters;
    // The order matches CounterLabels: serial to VSP is portRead, VSP to LAN is netSent, LAN to
    // VSP is netReceived, and VSP to serial is portWritten.
    const uint64_t values[] = {counted.portRead, counted.netSent, counted.netReceived, counted.portWritten};
    for (int counter = 0; counter < 4; ++counter)
        m_counters[counter]->setText(QString::number(values[counter]));
    m_bufferUsage->setText(QStringLiteral("Buffer usage : RX[%1], TX[%2], GetInCount[%3]")
                               .arg(port->portToNetQueued)
                               .arg(port->netToPortQueued)
                               .arg(port->inCount));
    ++m_refreshCount;
}

// The labels read 0 at once, before the control answers. Whatever ResetCounters returns is passed
// to ShowRefusal.
void CVspInfoDlg::Initialize() {
    for (QLabel* counter : m_counters)
        counter->setText(QStringLiteral("0"));
    ShowRefusal(this, m_control.ResetCounters(m_vspId));
}

QString CVspInfoDlg::CounterText(int counter) const {
    return m_counters[counter]->text();
}

QString CVspInfoDlg::BufferUsageText() const {
    return m_bufferUsage->text();
}

// The range is inclusive. Zeroing the id means a later port given the same id is not shown in this
// dialog.
void CVspInfoDlg::ForgetRemovedPort(int firstRow, int lastRow) {
    const CPortListModel& rows = m_control.Rows();
    for (int row = firstRow; row <= lastRow; ++row) {
        if (rows.VspIdAt(row) == m_vspId) {
            // The id may soon name a new port; this dialog showed the old one.
            m_vspId = 0;
            m_traffic->ShowPort({});
            hide();
            return;
        }
    }
}

void CVspInfoDlg::showEvent(QShowEvent* event) {
    m_refreshTimer.start();
    QDialog::showEvent(event);
}

void CVspInfoDlg::hideEvent(QHideEvent* event) {
    m_refreshTimer.stop();
    QDialog::hideEvent(event);
}

// Escape is swallowed so that QDialog's default rejection never runs.
void CVspInfoDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
