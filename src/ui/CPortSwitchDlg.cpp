#include "CPortSwitchDlg.h"

#include "ManagerEntries.h"
#include "UiText.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CPortSwitchDlg::CPortSwitchDlg(CRegistryStore& store, int titleId, int warningId, QWidget* parent)
    : CManagerDlg(parent), m_store(store), m_offList(NewList(QStringLiteral("offList"))),
      m_onList(NewList(QStringLiteral("onList"))) {
    setWindowTitle(UiText(titleId));
    for (QListWidget* list : {m_offList, m_onList}) {
        // A click adds an entry to the selection or takes it out.
        list->setSelectionMode(QAbstractItemView::MultiSelection);
        list->setAccessibleName(UiText(titleId));
    }
    QPushButton* start = NewButton(182, QStringLiteral("startButton"));
    QPushButton* stop = NewButton(183, QStringLiteral("stopButton"));
    QPushButton* close = NewButton(189, QStringLiteral("closeButton"));

    auto* buttons = new QVBoxLayout;
    buttons->addStretch();
    buttons->addWidget(start);
    buttons->addWidget(stop);
    buttons->addSpacing(12);
    buttons->addWidget(close);
    buttons->addStretch();
    auto* box = new QGroupBox(UiText(titleId));
    auto* lists = new QHBoxLayout(box);
    lists->addWidget(m_offList, 1);
    lists->addLayout(buttons);
    lists->addWidget(m_onList, 1);

    auto* layout = new QVBoxLayout(this);
    if (warningId != 0) {
        auto* warning = new QLabel(UiText(warningId));
        warning->setObjectName(QStringLiteral("warningLine"));
        warning->setWordWrap(true);
        layout->addWidget(warning);
    }
    layout->addWidget(box);
    resize(560, warningId != 0 ? 370 : 340);

    connect(start, &QPushButton::clicked, this, [this] { MoveSelected(*m_offList, true); });
    connect(stop, &QPushButton::clicked, this, [this] { MoveSelected(*m_onList, false); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void CPortSwitchDlg::FillLists() {
    QStringList off, on;
    for (const StoredPortEntry& port : manager_entries::ReadStoredPorts(m_store)) {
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
