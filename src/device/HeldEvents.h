// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortDevice.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// Events of a port that must reach the engine behind the bytes the application wrote before them (a
// BREAK, a line format), as on a physical port, where they wait for the output to drain. Each group waits
// until the port's reads have handed out a given count of bytes; a group held later never passes one held
// before it. Not thread-safe: its port calls it with its own lock held.
class HeldEvents {
public:
    using Events = std::vector<std::function<void(PortDeviceEvents&)>>;

    bool Empty() const { return m_groups.empty(); }
    // Holds `events` until `bytesBefore` more bytes have been handed out, and behind every group held.
    void Hold(std::size_t bytesBefore, Events&& events);
    // How many bytes may be handed out before the first group is due; SIZE_MAX while nothing is held.
    std::size_t BytesUntilDue() const;
    // `count` bytes were handed out: the groups now due go to `out`, in order.
    void HandedOut(std::size_t count, Events& out);
    // Every group, in order, to `out`: the bytes they waited for are gone.
    void ReleaseAll(Events& out);

private:
    struct Group {
        std::uint64_t releaseAt; // in bytes handed out since the port was made
        Events events;
    };

    std::uint64_t m_handedOut = 0;
    std::deque<Group> m_groups;
};
