// SPDX-License-Identifier: GPL-3.0-or-later
#include "CStrictBaudrateDlg.h"

#include "CPortControl.h"
#include "ManagerEntries.h"
#include "MessageBoxes.h"
#include "UiTextIds.h"

// Passing 0 as warningId gives no warning line. FillLists is called here because StateOf answers
// for this class only once the base constructor has finished.
CStrictBaudrateDlg::CStrictBaudrateDlg(CPortControl& control, QWidget* parent)
    : CPortSwitchDlg(control, text_id::BaudrateEmulation, 0, parent) {
    FillLists();
}

// A strictBaudrate of 0 means off and 1 means on. Any other value gives Neither, which keeps that
// port out of both lists.
CPortSwitchDlg::SwitchState CStrictBaudrateDlg::StateOf(const StoredPortEntry& port) const {
    if (port.strictBaudrate == 0)
        return SwitchState::Off;
    if (port.strictBaudrate == 1)
        return SwitchState::On;
    return SwitchState::Neither;
}

void CStrictBaudrateDlg::Switch(bool on, const std::string& portName) {
    ShowRefusal(this, Control().SetStrictBaudrate(on, portName));
}
