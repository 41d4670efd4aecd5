// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CManagerDlg.h"

#include <string>

class CPortControl;
class QLabel;
class QListWidget;
struct StoredPortEntry;

// A manager that switches one option of many ports at once: the ports with the option off on the left,
// those with it on at the right, each list under its heading, and "Start >>" and "<< Stop" between them to
// move the selected ports across. Both lists are read again after every move and whenever a port changes.
class CPortSwitchDlg : public CManagerDlg {
    Q_OBJECT
public:
    // How a port stands with the option.
    enum class SwitchState { Off, On, Neither };

protected:
    // `titleId` names the window and the box around the lists; `warningId`, when not 0, is a line above.
    CPortSwitchDlg(CPortControl& control, int titleId, int warningId, QWidget* parent);

    virtual SwitchState StateOf(const StoredPortEntry& port) const = 0;
    // Asks for the named port's option to be switched.
    virtual void Switch(bool on, const std::string& portName) = 0;
    CPortControl& Control() const { return m_control; }
    // Fills both lists; the subclass calls it once it can answer StateOf.
    void FillLists();

private:
    // The heading above a list, which says whether its ports have the option off or on.
    static QLabel* NewHeading(int textId, const QString& objectName, QListWidget& list);
    void MoveSelected(QListWidget& from, bool on);

    CPortControl& m_control;
    QListWidget* m_offList;
    QListWidget* m_onList;
};
