// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class CLinkedPort;

enum class NetworkBytes { Queued, NotTaken, NoMemory };

// How either link hands the bytes it read to its port: queued for the virtual port and counted when the
// port takes them; the Telnet engine counts the data bytes of its own port itself.
NetworkBytes QueueNetworkBytes(CLinkedPort& port, const unsigned char* data, int length);
