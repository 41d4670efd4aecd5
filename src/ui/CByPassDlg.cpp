// SPDX-License-Identifier: GPL-3.0-or-later
#include "CByPassDlg.h"

#include "CPortControl.h"
#include "ManagerEntries.h"
#include "MessageBoxes.h"
#include "ProgramIcons.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The entries of the ports in no pair, leaving out the named port.
QStringList UnpairedEntries(const std::vector<StoredPortEntry>& ports, const QString& except = {}) {
    // A bypass of 0 marks a port in no pair. Leaving out `except` keeps a port from being offered
    // as its own partner.
    QStringList entries;
    for (const StoredPortEntry& port : ports)
        if (port.bypass == 0 && port.portName != except)
            entries.push_back(port.EntryText());
    return entries;
}

// A button at the right end of a row under a list.
QHBoxLayout* ButtonRow(QPushButton* button) {
    auto* row = new QHBoxLayout;
    // The stretch takes the free width, which pushes the button to the right.
    row->addStretch();
    row->addWidget(button);
    return row;
}

} // namespace

// All three lists are refilled whenever the control reports changed ports, so pairs made elsewhere
// show up too.
CByPassDlg::CByPassDlg(CPortControl& control, QWidget* parent)
    : CManagerDlg(parent), m_control(control), m_firstList(NewList(QStringLiteral("firstList"))),
      m_secondList(NewList(QStringLiteral("secondList"))), m_pairList(NewList(QStringLiteral("pairList"))) {
    setWindowTitle(UiText(text_id::ManageBypass));
    m_firstList->setAccessibleName(UiText(text_id::SelectVirtualPort));
    m_secondList->setAccessibleName(UiText(text_id::SelectVirtualPort));
    m_pairList->setAccessibleName(UiText(text_id::ManageBypass));
    QPushButton* make = NewButton(text_id::Make, QStringLiteral("makeButton"));
    QPushButton* remove = NewButton(text_id::Delete, QStringLiteral("deleteButton"));

    auto* makeBox = new QGroupBox(UiText(text_id::MakeBypass));
    auto* makeLayout = new QVBoxLayout(makeBox);
    makeLayout->addWidget(new QLabel(UiText(text_id::SelectVirtualPort)));
    auto* lists = new QHBoxLayout;
    lists->addWidget(m_firstList);
    lists->addWidget(m_secondList);
    makeLayout->addLayout(lists);
    makeLayout->addLayout(ButtonRow(make));

    auto* manageBox = new QGroupBox(UiText(text_id::ManageBypass));
    auto* manageLayout = new QVBoxLayout(manageBox);
    manageLayout->addWidget(m_pairList);
    manageLayout->addLayout(ButtonRow(remove));

    auto* layout = new QHBoxLayout(this);
    // The making side gets three parts of the width and the pair list two.
    layout->addWidget(makeBox, 3);
    layout->addWidget(manageBox, 2);
    resize(720, 380);

    connect(m_firstList, &QListWidget::itemSelectionChanged, this, &CByPassDlg::FillSecondList);
    connect(make, &QPushButton::clicked, this, &CByPassDlg::MakePair);
    connect(remove, &QPushButton::clicked, this, &CByPassDlg::DeletePair);
    connect(&m_control, &CPortControl::PortsChanged, this, &CByPassDlg::FillAll);
    FillAll();
}

// FillFirstList empties the partner list, and FillSecondList then refills it from whatever is
// still selected in the first list, or leaves it empty if nothing is.
void CByPassDlg::FillAll() {
    FillFirstList();
    FillSecondList();
    RebuildPairList();
}

void CByPassDlg::FillFirstList() {
    m_secondList->clear();
    Fill(*m_firstList, UnpairedEntries(manager_entries::EntriesOf(m_control.PortSettingsList())));
}

void CByPassDlg::FillSecondList() {
    const QStringList chosen = SelectedPortNames(*m_firstList);
    if (chosen.isEmpty()) {
        m_secondList->clear();
        return;
    }
    // Only the first selected port counts; the ports offered are all the other unpaired ports.
    Fill(*m_secondList,
         UnpairedEntries(manager_entries::EntriesOf(m_control.PortSettingsList()), chosen.front()));
}

void CByPassDlg::RebuildPairList() {
    m_pairList->clear();
    const QIcon bypass = RowIcon(static_cast<int>(RowImage::Bypass));
    for (const QString& entry :
         manager_entries::PairEntries(manager_entries::EntriesOf(m_control.PortSettingsList())))
        m_pairList->addItem(new QListWidgetItem(bypass, entry));
}

// A port must be selected in both lists; only the first selection of each is used. The control's
// result is passed to ShowRefusal.
void CByPassDlg::MakePair() {
    const QStringList first = SelectedPortNames(*m_firstList);
    const QStringList second = SelectedPortNames(*m_secondList);
    if (first.isEmpty() || second.isEmpty()) {
        ShowSelectPortError();
        return;
    }
    ShowRefusal(this,
                m_control.SetBypassPair(true, first.front().toStdString(), second.front().toStdString()));
    // The lists are refilled after every attempt, whether it succeeded or was refused.
    FillAll();
}

void CByPassDlg::DeletePair() {
    const QList<QListWidgetItem*> selected = m_pairList->selectedItems();
    QString first, second;
    // An entry that does not split into two port names gets the same error as no selection at all.
    if (selected.isEmpty() || !manager_entries::SplitPairEntry(selected.front()->text(), first, second)) {
        ShowSelectPortError();
        return;
    }
    // Passing false removes the pair named by the entry.
    ShowRefusal(this, m_control.SetBypassPair(false, first.toStdString(), second.toStdString()));
    FillAll();
}
