// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkEventSink.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Writes what reaches it into a list that outlives it.
class ListSink : public CLinkEventSink {
public:
    explicit ListSink(std::vector<LinkEventKind>& heard) : m_heard(heard) {}
    void OnLinkEvent(const LinkEvent& event) override { m_heard.push_back(event.kind); }
    void OnLinkState(int, LinkState) override {}
    void OnNewClient(int) override {}

private:
    std::vector<LinkEventKind>& m_heard;
};

} // namespace

TEST(LinkEventSink, PostedEventArrivesFromTheEventLoopAfterTheCurrentHandler) {
    std::vector<LinkEventKind> heard;
    ListSink sink(heard);
    sink.PostLinkEvent({8000, LinkEventKind::Accepted});
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(WaitFor([&] { return heard == std::vector<LinkEventKind>{LinkEventKind::Accepted}; }));
}

// A link may post just before the engine that receives it goes away; the message must go with it.
TEST(LinkEventSink, EventStillQueuedWhenTheSinkGoesIsDropped) {
    std::vector<LinkEventKind> heard;
    auto sink = std::make_unique<ListSink>(heard);
    sink->PostLinkEvent({8000, LinkEventKind::Connected});
    sink.reset();
    std::vector<LinkEventKind> other;
    ListSink later(other);
    later.PostLinkEvent({8001, LinkEventKind::Closed});
    ASSERT_TRUE(WaitFor([&] { return !other.empty(); }));
    EXPECT_TRUE(heard.empty());
}
