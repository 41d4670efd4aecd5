// SPDX-License-Identifier: GPL-3.0-or-later
#include "CSharedTicker.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

TEST(SharedTickerTest, OneTimerServesEverySubscriberAndACallMayRemoveOthersOrItself) {
    const auto ticker = CSharedTicker::ForThisThread(5ms);
    EXPECT_EQ(ticker, CSharedTicker::ForThisThread(5ms));
    int a = 0, b = 0, c = 0;
    const int keyA = 0, keyB = 0, keyC = 0;
    // Whichever of A and B comes first in a tick removes the other: it must not be called after that.
    ticker->Add(&keyA, [&] {
        ++a;
        ticker->Remove(&keyB);
    });
    ticker->Add(&keyB, [&] {
        ++b;
        ticker->Remove(&keyA);
    });
    ticker->Add(&keyC, [&] {
        if (++c == 3)
            ticker->Remove(&keyC);
    });
    ASSERT_TRUE(WaitFor([&] { return c == 3; }));
    EXPECT_EQ(std::min(a, b), 0) << "the one removed in the first tick is never called";
    EXPECT_FALSE(ticker->Has(&keyC));
    const int firstSurvivorCalls = std::max(a, b);
    ASSERT_TRUE(WaitFor([&] { return std::max(a, b) > firstSurvivorCalls + 2; }));
    EXPECT_EQ(c, 3);
    ticker->Remove(&keyA);
    ticker->Remove(&keyB);
}

} // namespace
