// SPDX-License-Identifier: GPL-3.0-or-later
#include "AcceptNetworkBytes.h"

#include "CVSPDataBasic.h"

bool AcceptNetworkBytes(const CVSPDataBasic& port) {
    // A Telnet port's bytes are queued also while no application holds it: its engine reads every one of
    // them in order, answering the commands and dropping the data.
    if (!port.Bypass)
        return port.VspState == VSP_OPENED || port.TelComUse;
    return port.BypassPeer != nullptr && IsDataFlowing(port.BypassPeer->SockState);
}
