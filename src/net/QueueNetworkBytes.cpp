// SPDX-License-Identifier: GPL-3.0-or-later
#include "QueueNetworkBytes.h"

#include "CLinkedPort.h"

#include <new>

// Returns NotTaken when the port takes no network bytes and NoMemory when appending to its inbound
// queue fails; otherwise the bytes are queued and counted as received unless the port uses Telnet
// without bypass.
NetworkBytes QueueNetworkBytes(CLinkedPort& port, const unsigned char* data, int length) {
    if (!port.TakesNetworkBytes())
        return NetworkBytes::NotTaken;
    LinkSide& side = port.Side();
    try {
        side.netToPortQueue.Append(data, static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return NetworkBytes::NoMemory;
    }
    const PortSettings& settings = port.Settings();
    if ((!settings.TelComUse && !settings.Bypass) || settings.Bypass)
        side.counters.netReceived += static_cast<uint64_t>(length);
    return NetworkBytes::Queued;
}
