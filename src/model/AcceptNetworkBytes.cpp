// SPDX-License-Identifier: GPL-3.0-or-later
#include "AcceptNetworkBytes.h"

#include "CLinkState.h"
#include "PortSettings.h"

bool AcceptNetworkBytes(const PortSettings& port, int32_t vspState, const CLinkState* partnerLink) {
    // A Telnet port's bytes are queued also while no application holds it: its engine reads every one of
    // them in order, answering the commands and dropping the data.
    if (!port.Bypass)
        return vspState == VSP_OPENED || port.TelComUse;
    return partnerLink != nullptr && IsDataFlowing(*partnerLink);
}
