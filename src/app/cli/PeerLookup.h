// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortSettings.h"

// The resolver's error for the peer of a TCP client or UDP port, as the window and a running Tolvex refuse
// a port whose host does not resolve; 0 when it resolves or the port has no peer. Blocks while the
// resolver works.
int PeerLookupError(const PortSettings& port);
