// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

// What the three option managers share: a modal window that Escape closes and Enter leaves alone (no
// button is a default one), and port lists filled in the managers' own order.
class CManagerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CManagerDlg(QWidget* parent);

protected:
    // A button with the table's text; Enter never presses it.
    QPushButton* NewButton(int textId, const QString& objectName);
    // A list of port entries that scrolls sideways when an entry is wider than the list.
    QListWidget* NewList(const QString& objectName);
    // Replaces the list's entries with these, sorted by their port names; the ports selected stay so.
    static void Fill(QListWidget& list, QStringList entries);
    // The selected entries' port names, in list order.
    static QStringList SelectedPortNames(const QListWidget& list);
    // "Please select a virtual port." as an error box over the manager.
    void ShowSelectPortError();
};
