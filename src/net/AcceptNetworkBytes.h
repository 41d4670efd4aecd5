// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class CVSPDataBasic;

// Whether bytes read from a port's link may be queued for its virtual port: an application holds the
// port open or the port speaks Telnet (no bypass), or the bypass partner's link is up to carry them on.
bool AcceptNetworkBytes(const CVSPDataBasic& port);

enum class NetworkBytes { Queued, NotTaken, NoMemory };

// How either link hands the bytes it read to its port: queued for the virtual port and counted when the
// port takes them (AcceptNetworkBytes); the Telnet engine counts the data bytes of its own port itself.
NetworkBytes QueueNetworkBytes(CVSPDataBasic& port, const unsigned char* data, int length);
