// SPDX-License-Identifier: GPL-3.0-or-later
#include "CStrictBaudrateDlg.h"

#include "CPortEngine.h"
#include "ManagerEntries.h"
#include "MessageBoxes.h"
#include "UiTextIds.h"

CStrictBaudrateDlg::CStrictBaudrateDlg(CPortEngine& engine, CRegistryStore& store, QWidget* parent)
    : CPortSwitchDlg(store, text_id::BaudrateEmulation, 0, parent), m_engine(engine) {
    FillLists();
}

CPortSwitchDlg::SwitchState CStrictBaudrateDlg::StateOf(const StoredPortEntry& port) const {
    if (port.strictBaudrate == 0)
        return SwitchState::Off;
    if (port.strictBaudrate == 1)
        return SwitchState::On;
    return SwitchState::Neither;
}

void CStrictBaudrateDlg::Switch(bool on, const std::string& portName) {
    ShowRefusal(this, m_engine.SetStrictBaudrate(on, portName));
}
