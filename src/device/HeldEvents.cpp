// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeldEvents.h"

#include <algorithm>
#include <iterator>

void HeldEvents::Hold(std::size_t bytesBefore, Events&& events) {
    // For example, with 100 bytes handed out and 20 before, the group is due at 120. If the last
    // group waits for 150, this one also takes 150, so it never passes it.
    std::uint64_t releaseAt = m_handedOut + bytesBefore;
    if (!m_groups.empty())
        releaseAt = std::max(releaseAt, m_groups.back().releaseAt);
    // A group due at the same point as the last one joins it, which keeps one group per release
    // point, in order.
    if (!m_groups.empty() && m_groups.back().releaseAt == releaseAt) {
        Events& last = m_groups.back().events;
        last.insert(last.end(), std::make_move_iterator(events.begin()),
                    std::make_move_iterator(events.end()));
        return;
    }
    m_groups.push_back({releaseAt, std::move(events)});
}

std::size_t HeldEvents::BytesUntilDue() const {
    if (m_groups.empty())
        return SIZE_MAX;
    // The min gives 0 instead of wrapping when the front group is already due, as one held with 0
    // bytes before is.
    return static_cast<std::size_t>(m_groups.front().releaseAt -
                                    std::min(m_handedOut, m_groups.front().releaseAt));
}

void HeldEvents::HandedOut(std::size_t count, Events& out) {
    m_handedOut += count;
    // With groups at 120 and 150, going from 115 to 125 releases only the first.
    while (!m_groups.empty() && m_groups.front().releaseAt <= m_handedOut) {
        Events& due = m_groups.front().events;
        out.insert(out.end(), std::make_move_iterator(due.begin()), std::make_move_iterator(due.end()));
        m_groups.pop_front();
    }
}

void HeldEvents::ReleaseAll(Events& out) {
    for (Group& group : m_groups)
        out.insert(out.end(), std::make_move_iterator(group.events.begin()),
                   std::make_move_iterator(group.events.end()));
    m_groups.clear();
}
