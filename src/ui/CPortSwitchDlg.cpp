// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortSwitchDlg.h"

#include "CPortControl.h"
#include "ManagerEntries.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The headings of the two lists.
constexpr int OffHeading = text_id::Off;
constexpr int OnHeading = text_id::On;

} // namespace

// The constructor lays the box out as a three-column grid: the off list on the left, a column of
// buttons in the middle, and the on list on the right. The headings sit in row 0 and everything
// else in row 1.
CPortSwitchDlg::CPortSwitchDlg(CPortControl& control, int titleId, int warningId, QWidget* parent)
    : CManagerDlg(parent), m_control(control), m_offList(NewList(QStringLiteral("offList"))),
      m_onList(NewList(QStringLiteral("onList"))) {
    setWindowTitle(UiText(titleId));
    // Both lists take the window title as their accessible name. NewHeading then adds each list's
    // own heading text as its accessible description.
    for (QListWidget* list : {m_offList, m_onList}) {
        // A click adds an entry to the selection or takes it out.
        list->setSelectionMode(QAbstractItemView::MultiSelection);
        list->setAccessibleName(UiText(titleId));
    }
    QPushButton* start = NewButton(text_id::StartButton, QStringLiteral("startButton"));
    QPushButton* stop = NewButton(text_id::StopButton, QStringLiteral("stopButton"));
    QPushButton* close = NewButton(text_id::Close, QStringLiteral("closeButton"));

    // The stretches above and below centre the buttons vertically between the lists. The 12-pixel
    // gap sets Close apart from the two move buttons.
    auto* buttons = new QVBoxLayout;
    buttons->addStretch();
    buttons->addWidget(start);
    buttons->addWidget(stop);
    buttons->addSpacing(12);
    buttons->addWidget(close);
    buttons->addStretch();
    auto* box = new QGroupBox(UiText(titleId));
    auto* lists = new QGridLayout(box);
    lists->addWidget(NewHeading(OffHeading, QStringLiteral("offHeading"), *m_offList), 0, 0);
    lists->addWidget(NewHeading(OnHeading, QStringLiteral("onHeading"), *m_onList), 0, 2);
    lists->addWidget(m_offList, 1, 0);
    lists->addLayout(buttons, 1, 1);
    lists->addWidget(m_onList, 1, 2);
    // Only columns 0 and 2 stretch, so the two lists share any extra width equally while the
    // button column keeps its natural width.
    lists->setColumnStretch(0, 1);
    lists->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    // A warningId of 0 adds no warning line. With a warning line the dialog starts 30 pixels
    // taller (370 instead of 340) to make room for it.
    if (warningId != 0) {
        auto* warning = new QLabel(UiText(warningId));
        warning->setObjectName(QStringLiteral("warningLine"));
        warning->setWordWrap(true);
        layout->addWidget(warning);
    }
    layout->addWidget(box);
    resize(560, warningId != 0 ? 370 : 340);

    // Start moves the selection out of the off list with on = true; Stop moves the selection out
    // of the on list with on = false.
    connect(start, &QPushButton::clicked, this, [this] { MoveSelected(*m_offList, true); });
    connect(stop, &QPushButton::clicked, this, [this] { MoveSelected(*m_onList, false); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Every PortsChanged from the control refills both lists, so changes made outside this dialog
    // show up here too.
    connect(&m_control, &CPortControl::PortsChanged, this, &CPortSwitchDlg::FillLists);
}

// As the buddy, the heading's mnemonic moves focus to its list.
QLabel* CPortSwitchDlg::NewHeading(int textId, const QString& objectName, QListWidget& list) {
    auto* heading = new QLabel(UiText(textId));
    heading->setObjectName(objectName);
    heading->setBuddy(&list);
    list.setAccessibleDescription(heading->text());
    return heading;
}

// StateOf, which the subclass supplies, decides each port's list. Ports it calls Neither appear in
// neither list.
void CPortSwitchDlg::FillLists() {
    QStringList off, on;
    for (const StoredPortEntry& port : manager_entries::EntriesOf(m_control.PortSettingsList())) {
        switch (StateOf(port)) {
        case SwitchState::Off:
            off.push_back(port.EntryText());
            break;
        case SwitchState::On:
            on.push_back(port.EntryText());
            break;
        case SwitchState::Neither:
            break;
        }
    }
    Fill(*m_offList, off);
    Fill(*m_onList, on);
}

// With nothing selected, an error is shown and no port is switched. Otherwise each selected port
// is switched in turn, and both lists are rebuilt once at the end, so each port lands where its
// state now puts it.
void CPortSwitchDlg::MoveSelected(QListWidget& from, bool on) {
    const QStringList names = SelectedPortNames(from);
    if (names.isEmpty()) {
        ShowSelectPortError();
        return;
    }
    for (const QString& name : names)
        Switch(on, name.toStdString());
    FillLists();
}
