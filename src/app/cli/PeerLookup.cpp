// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeerLookup.h"

// Copies the peer's name and port; nothing is resolved here.
AddressQuery PeerQuery(const PortSettings& port) {
    AddressQuery query;
    query.host = port.PeerName;
    query.port = port.PeerPort;
    return query;
}
