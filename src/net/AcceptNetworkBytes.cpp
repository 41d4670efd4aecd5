// SPDX-License-Identifier: GPL-3.0-or-later
#include "AcceptNetworkBytes.h"

#include "CVSPDataBasic.h"

#include <new>

bool AcceptNetworkBytes(const CVSPDataBasic& port) {
    if (!port.Bypass)
        return port.VspState == VSP_OPENED;
    return port.Bypass && port.BypassPeer != nullptr && IsDataFlowing(port.BypassPeer->SockState);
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
