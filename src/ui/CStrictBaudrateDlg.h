// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortSwitchDlg.h"

class CPortEngine;

// The baud-rate emulation manager: paces the selected ports to their line rate, or stops pacing them.
class CStrictBaudrateDlg : public CPortSwitchDlg {
    Q_OBJECT
public:
    CStrictBaudrateDlg(CPortEngine& engine, CRegistryStore& store, QWidget* parent = nullptr);

private:
    SwitchState StateOf(const StoredPortEntry& port) const override;
    void Switch(bool on, const std::string& portName) override;

    CPortEngine& m_engine;
};
