// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressResolver.h"
#include "PortSettings.h"

// What to ask the resolver of the peer of a TCP client or UDP port.
AddressQuery PeerQuery(const PortSettings& port);
