// SPDX-License-Identifier: GPL-3.0-or-later
#include "CReadinessSet.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/epoll.h>
#include <unistd.h>
#include <vector>

namespace {

// A non-blocking pipe whose read end is watched.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        CloseReadEnd();
        CloseWriteEnd();
    }
    int ReadEnd() const { return ends[0]; }
    void Put(char byte = 'x') const { ASSERT_EQ(::write(ends[1], &byte, 1), 1); }
    int Drain() const {
        char buffer[256];
        int total = 0;
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            total += static_cast<int>(n);
        return total;
    }
    void CloseReadEnd() {
        if (ends[0] >= 0)
            ::close(ends[0]);
        ends[0] = -1;
    }
    void CloseWriteEnd() {
        if (ends[1] >= 0)
            ::close(ends[1]);
        ends[1] = -1;
    }
    std::array<int, 2> ends{-1, -1};
};

// Turns of the event loop until nothing more is delivered for a few turns in a row.
void Settle() {
    for (int quiet = 0; quiet < 20; ++quiet)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TEST(ReadinessSetTest, EveryReadyDescriptorIsServedEvenBeyondOneTurnsShare) {
    const auto set = CReadinessSet::ForThisThread();
    std::vector<std::unique_ptr<Pipe>> pipes;
    std::map<int, int> served;
    std::vector<CReadinessSet::WatchId> watches;
    for (int i = 0; i < 300; ++i) {
        pipes.push_back(std::make_unique<Pipe>());
        const Pipe& pipe = *pipes.back();
        watches.push_back(set->Add(pipe.ReadEnd(), EPOLLIN,
                                   [&served, &pipe, i](std::uint32_t) { served[i] += pipe.Drain(); }));
        ASSERT_NE(watches.back(), 0u);
    }
    for (const auto& pipe : pipes)
        pipe->Put();
    EXPECT_TRUE(WaitFor([&] { return served.size() == pipes.size(); }));

    // One busy descriptor among the idle ones is served every time it is written to.
    served.clear();
    for (int round = 1; round <= 50; ++round) {
        pipes[123]->Put();
        ASSERT_TRUE(WaitFor([&] { return served[123] == round; }));
    }
    EXPECT_EQ(served.size(), 1u);
    for (auto watch : watches)
        set->Remove(watch);
}

TEST(ReadinessSetTest, AWatchRemovedByAnEarlierHandlerOfTheSameTurnGetsNothing) {
    const auto set = CReadinessSet::ForThisThread();
    Pipe first, second;
    int firstCalls = 0, secondCalls = 0, reuseCalls = 0;
    CReadinessSet::WatchId firstWatch = 0, secondWatch = 0, reuseWatch = 0;
    std::unique_ptr<Pipe> reuse;
    // Whichever of the two comes first closes the other, and a new descriptor (most likely under the old
    // number) takes its place in the set: the report the closed one already has must reach no one.
    auto closeOther = [&](Pipe& other, CReadinessSet::WatchId& otherWatch) {
        set->Remove(otherWatch);
        other.CloseReadEnd();
        reuse = std::make_unique<Pipe>();
        reuseWatch = set->Add(reuse->ReadEnd(), EPOLLIN, [&](std::uint32_t) {
            ++reuseCalls;
            reuse->Drain();
        });
    };
    firstWatch = set->Add(first.ReadEnd(), EPOLLIN, [&](std::uint32_t) {
        ++firstCalls;
        first.Drain();
        if (secondCalls == 0)
            closeOther(second, secondWatch);
    });
    secondWatch = set->Add(second.ReadEnd(), EPOLLIN, [&](std::uint32_t) {
        ++secondCalls;
        second.Drain();
        if (firstCalls == 0)
            closeOther(first, firstWatch);
    });
    first.Put();
    second.Put();
    ASSERT_TRUE(WaitFor([&] { return firstCalls + secondCalls > 0; }));
    Settle();
    EXPECT_EQ(firstCalls + secondCalls, 1);
    EXPECT_EQ(reuseCalls, 0);
    reuse->Put();
    EXPECT_TRUE(WaitFor([&] { return reuseCalls == 1; }));
    set->Remove(firstWatch);
    set->Remove(secondWatch);
    set->Remove(reuseWatch);
}

TEST(ReadinessSetTest, AHandlerMayRemoveItsOwnWatchAndWhatItCaptured) {
    const auto set = CReadinessSet::ForThisThread();
    Pipe pipe;
    int calls = 0;
    auto owned = std::make_unique<std::vector<int>>(1000, 7);
    CReadinessSet::WatchId watch = 0;
    watch = set->Add(pipe.ReadEnd(), EPOLLIN,
                     [&, data = std::make_shared<std::vector<int>>(64, 1)](std::uint32_t) {
                         ++calls;
                         set->Remove(watch);
                         owned.reset();
                         EXPECT_EQ(data->at(63), 1); // still alive while the handler runs
                     });
    pipe.Put();
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    pipe.Put();
    Settle();
    EXPECT_EQ(calls, 1);
}

// The last owner of the thread's set may let it go from a handler, as a socket closed on its own report
// does; the set ends after the turn, not in the middle of it.
TEST(ReadinessSetTest, AHandlerMayLetGoOfTheLastHoldOnTheSet) {
    auto set = CReadinessSet::ForThisThread();
    std::weak_ptr<CReadinessSet> watched = set;
    Pipe pipe;
    int calls = 0;
    CReadinessSet::WatchId watch = 0;
    watch = set->Add(pipe.ReadEnd(), EPOLLIN, [&](std::uint32_t) {
        ++calls;
        set->Remove(watch);
        set.reset();
    });
    pipe.Put();
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    EXPECT_TRUE(watched.expired());
}

TEST(ReadinessSetTest, AHungUpDescriptorWatchedForNothingIsLeftAloneUntilWatchedAgain) {
    const auto set = CReadinessSet::ForThisThread();
    Pipe pipe;
    std::vector<std::uint32_t> reports;
    CReadinessSet::WatchId watch = 0;
    watch = set->Add(pipe.ReadEnd(), EPOLLIN, [&](std::uint32_t events) {
        reports.push_back(events);
        set->Change(watch, 0);
    });
    pipe.CloseWriteEnd();
    ASSERT_TRUE(WaitFor([&] { return !reports.empty(); }));
    EXPECT_TRUE(reports.front() & EPOLLHUP);
    Settle();
    EXPECT_EQ(reports.size(), 1u);
    ASSERT_TRUE(set->Change(watch, EPOLLIN));
    EXPECT_TRUE(WaitFor([&] { return reports.size() == 2; }));
    set->Remove(watch);
}

} // namespace

namespace {

TEST(ReadinessSetTest, TurnEndCallsRunAfterTheHandlersOfATurnThatHadWorkAndMayClearEachOther) {
    const auto set = CReadinessSet::ForThisThread();
    Pipe first, second;
    std::vector<std::string> order;
    const auto firstWatch = set->Add(first.ReadEnd(), EPOLLIN, [&](std::uint32_t) {
        first.Drain();
        order.push_back("first");
    });
    const auto secondWatch = set->Add(second.ReadEnd(), EPOLLIN, [&](std::uint32_t) {
        second.Drain();
        order.push_back("second");
    });
    int ownerA = 0, ownerB = 0;
    // Whichever runs first clears the other: that one must not run, and nothing may break.
    set->SetTurnEnd(&ownerA, [&] {
        order.push_back("end");
        set->ClearTurnEnd(&ownerB);
    });
    set->SetTurnEnd(&ownerB, [&] {
        order.push_back("end");
        set->ClearTurnEnd(&ownerA);
    });
    first.Put();
    second.Put();
    ASSERT_TRUE(WaitFor([&] { return order.size() >= 3; }));
    Settle();
    // Both descriptors are ready in the same turn; one turn-end call follows both handlers.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "end"})) << order.size();

    // With no descriptor ready there is no turn end; after clearing, none at all.
    order.clear();
    set->ClearTurnEnd(&ownerA);
    set->ClearTurnEnd(&ownerB);
    first.Put();
    ASSERT_TRUE(WaitFor([&] { return !order.empty(); }));
    Settle();
    EXPECT_EQ(order, (std::vector<std::string>{"first"}));
    set->Remove(firstWatch);
    set->Remove(secondWatch);
}

} // namespace
