// SPDX-License-Identifier: GPL-3.0-or-later
#include "CManagerDlg.h"

#include "ManagerEntries.h"
#include "MessageBoxes.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QListWidget>
#include <QPushButton>

// Modal, so the window under it takes no input until the manager is closed.
CManagerDlg::CManagerDlg(QWidget* parent) : QDialog(parent) {
    setModal(true);
}

// With both default flags off, no button claims the Enter key, so Enter in a manager presses
// nothing. The caption is looked up in the text table by its id.
QPushButton* CManagerDlg::NewButton(int textId, const QString& objectName) {
    auto* button = new QPushButton(UiText(textId), this);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// With no eliding and per-pixel scrolling, a long entry keeps its whole text and the list scrolls
// sideways instead of cutting the entry with an ellipsis.
QListWidget* CManagerDlg::NewList(const QString& objectName) {
    auto* list = new QListWidget(this);
    list->setObjectName(objectName);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setTextElideMode(Qt::ElideNone);
    return list;
}

void CManagerDlg::Fill(QListWidget& list, QStringList entries) {
    manager_entries::SortByPortName(entries);
    // Filled again whenever a port changes, by whichever client: the ports chosen stay chosen.
    const QStringList chosen = SelectedPortNames(list);
    // The list's signals stay blocked while it is cleared and refilled, so the selection that is
    // lost and then restored does not reach connected slots as changes.
    const QSignalBlocker quiet(list);
    list.clear();
    list.addItems(entries);
    // Rows are matched by port name rather than by their whole text, so an entry whose other text
    // changed stays selected. Every row with a chosen name is selected again, and names that have
    // gone drop out.
    for (int row = 0; row < list.count(); ++row)
        if (chosen.contains(manager_entries::PortNameOf(list.item(row)->text())))
            list.item(row)->setSelected(true);
}

QStringList CManagerDlg::SelectedPortNames(const QListWidget& list) {
    QStringList names;
    for (int row = 0; row < list.count(); ++row)
        if (list.item(row)->isSelected())
            names.push_back(manager_entries::PortNameOf(list.item(row)->text()));
    return names;
}

void CManagerDlg::ShowSelectPortError() {
    ShowBox(this, BoxKind::Error, UiText(text_id::SelectPort));
}
