// SPDX-License-Identifier: GPL-3.0-or-later
#include "AcceptNetworkBytes.h"

#include "CVSPDataBasic.h"

#include <new>

bool AcceptNetworkBytes(const CVSPDataBasic& port) {
    // A Telnet port's bytes are queued also while no application holds it: its engine reads every one of
    // them in order, answering the commands and dropping the data.
    if (!port.Bypass)
        return port.VspState == VSP_OPENED || port.TelComUse;
    return port.BypassPeer != nullptr && IsDataFlowing(port.BypassPeer->SockState);
}

NetworkBytes QueueNetworkBytes(CVSPDataBasic& port, const unsigned char* data, int length) {
    if (!AcceptNetworkBytes(port))
        return NetworkBytes::NotTaken;
    try {
        port.NetToPortQueue.Append(data, static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return NetworkBytes::NoMemory;
    }
    if ((!port.TelComUse && !port.Bypass) || port.Bypass)
        port.Counters.netReceived += static_cast<uint64_t>(length);
    return NetworkBytes::Queued;
}
