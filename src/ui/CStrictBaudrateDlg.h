// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortSwitchDlg.h"

// The baud-rate emulation manager: paces the selected ports to their line rate, or stops pacing them.
class CStrictBaudrateDlg : public CPortSwitchDlg {
    Q_OBJECT
public:
    CStrictBaudrateDlg(CPortControl& control, QWidget* parent = nullptr);

private:
    SwitchState StateOf(const StoredPortEntry& port) const override;
    void Switch(bool on, const std::string& portName) override;
};
