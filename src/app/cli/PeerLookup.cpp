// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeerLookup.h"

#include "AddressResolver.h"

int PeerLookupError(const PortSettings& port) {
    if (!port.HasPeer())
        return 0;
    ResolvedAddress address;
    AddressQuery query;
    query.host = port.PeerName;
    query.port = port.PeerPort;
    return ResolveAddress(query, address);
}
