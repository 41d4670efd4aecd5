// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AcceptNetworkBytes.h"
#include "CLinkState.h"
#include "CLinkedPort.h"
#include "CVSPDataBasic.h"
#include "PortStates.h"

// A port record as the engine's port object shows itself to its links: the record's settings and id, the
// port's state as the test sets it, a LinkSide of its own, and the program's rule for which network bytes
// it takes (a port here has no bypass partner).
class TestLinkedPort final : public CVSPDataBasic, public CLinkedPort {
public:
    int32_t PortId() const override { return VspId; }
    const PortSettings& Settings() const override { return CVSPDataBasic::Settings(); }
    LinkSide& Side() override { return m_side; }
    bool TakesNetworkBytes() const override { return AcceptNetworkBytes(*this, VspState, nullptr); }

    int32_t VspState = VSP_CLOSED;
    CLinkState SockState;

private:
    LinkSide m_side;
};
