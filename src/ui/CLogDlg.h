// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortSwitchDlg.h"

// The log manager: switches both log files of the selected ports on or off. A port with only one of its
// logs on is in neither list.
class CLogDlg : public CPortSwitchDlg {
    Q_OBJECT
public:
    CLogDlg(CPortControl& control, QWidget* parent = nullptr);

private:
    SwitchState StateOf(const StoredPortEntry& port) const override;
    void Switch(bool on, const std::string& portName) override;
};
