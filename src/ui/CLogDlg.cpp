// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLogDlg.h"

#include "CPortControl.h"
#include "ManagerEntries.h"
#include "MessageBoxes.h"
#include "UiTextIds.h"

CLogDlg::CLogDlg(CPortControl& control, QWidget* parent)
    : CPortSwitchDlg(control, text_id::ManageLog, text_id::LogSlowsDown, parent) {
    // Filling here, once the object is a CLogDlg, lets the virtual StateOf call reach this
    // override.
    FillLists();
}

// Both logs off gives Off and both on gives On; a mix such as data 1 and system 0 gives Neither.
CPortSwitchDlg::SwitchState CLogDlg::StateOf(const StoredPortEntry& port) const {
    if (port.logData == 0 && port.logSystem == 0)
        return SwitchState::Off;
    if (port.logData == 1 && port.logSystem == 1)
        return SwitchState::On;
    return SwitchState::Neither;
}

void CLogDlg::Switch(bool on, const std::string& portName) {
    // Switches both logs of the port together and shows any refusal.
    ShowRefusal(this, Control().SetLogFiles(on, portName));
}
