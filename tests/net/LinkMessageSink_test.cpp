// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkMessageSink.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Writes what reaches it into a list that outlives it.
class ListSink : public CLinkMessageSink {
public:
    explicit ListSink(std::vector<LinkMessage>& heard) : m_heard(heard) {}
    void OnLinkMessage(LinkMessage message, int, long) override { m_heard.push_back(message); }
    void OnLinkState(int, LinkState) override {}
    void OnLinkReady(int) override {}
    void OnNewClient(int) override {}

private:
    std::vector<LinkMessage>& m_heard;
};

} // namespace

TEST(LinkMessageSink, PostedMessageArrivesFromTheEventLoopAfterTheCurrentHandler) {
    std::vector<LinkMessage> heard;
    ListSink sink(heard);
    sink.PostLinkMessage(LinkMessage::Accepted, 8000, 0);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(WaitFor([&] { return heard == std::vector<LinkMessage>{LinkMessage::Accepted}; }));
}

// A link may post just before the engine that receives it goes away; the message must go with it.
TEST(LinkMessageSink, MessageStillQueuedWhenTheSinkGoesIsDropped) {
    std::vector<LinkMessage> heard;
    auto sink = std::make_unique<ListSink>(heard);
    sink->PostLinkMessage(LinkMessage::Connected, 8000, 0);
    sink.reset();
    std::vector<LinkMessage> other;
    ListSink later(other);
    later.PostLinkMessage(LinkMessage::Closed, 8001, 0);
    ASSERT_TRUE(WaitFor([&] { return !other.empty(); }));
    EXPECT_TRUE(heard.empty());
}
