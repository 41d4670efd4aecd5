// SPDX-License-Identifier: GPL-3.0-or-later
// The floors the program is measured against beside socat: the least a relay between a pseudo-terminal and
// a TCP peer can do. Each runs as a process of its own (the bench started again with `relay`), so its CPU
// is counted as the program's and socat's are.
#pragma once

#include <string>
#include <vector>

namespace bench {

enum class FloorRelay {
    // One thread waits in epoll_wait on every port's pseudo-terminal and socket and moves what is ready,
    // keeping what the other side refused until it may write again.
    Epoll,
    // Two threads per port, one for each direction, each a blocking read followed by blocking writes.
    ThreadPerDirection,
};

const char* NameOf(FloorRelay relay);

// The arguments that start the bench as a floor relay for ports `linkPrefix`1 onwards, the n-th joined to
// a TCP peer on 127.0.0.1 at peerPorts[n-1].
std::vector<std::string> FloorRelayArguments(FloorRelay relay, const std::string& linkPrefix,
                                             const std::vector<int>& peerPorts);

// Runs the floor relay `arguments` (after the bench's own name and `relay`) name; returns only on a fault.
int RunFloorRelay(int argc, char** argv);

} // namespace bench
