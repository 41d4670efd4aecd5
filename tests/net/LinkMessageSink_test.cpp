#include "CLinkMessageSink.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Writes what reaches it into a list that outlives it.
class ListSink : public CLinkMessageSink {
public:
    explicit ListSink(std::vector<int>& heard) : m_heard(heard) {}
    void OnLinkMessage(int message, int, long) override { m_heard.push_back(message); }
    void OnLinkReady(int) override {}

private:
    std::vector<int>& m_heard;
};

} // namespace

TEST(LinkMessageSink, PostedMessageArrivesFromTheEventLoopAfterTheCurrentHandler) {
    std::vector<int> heard;
    ListSink sink(heard);
    sink.PostLinkMessage(WM_LINK_ACCEPTED, 8000, 0);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(WaitFor([&] { return heard == std::vector<int>{WM_LINK_ACCEPTED}; }));
}

// A link may post just before the engine that receives it goes away; the message must go with it.
TEST(LinkMessageSink, MessageStillQueuedWhenTheSinkGoesIsDropped) {
    std::vector<int> heard;
    auto sink = std::make_unique<ListSink>(heard);
    sink->PostLinkMessage(WM_LINK_CONNECTED, 8000, 0);
    sink.reset();
    std::vector<int> other;
    ListSink later(other);
    later.PostLinkMessage(WM_LINK_CLOSED, 8001, 0);
    ASSERT_TRUE(WaitFor([&] { return !other.empty(); }));
    EXPECT_TRUE(heard.empty());
}
