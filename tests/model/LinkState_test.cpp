// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkState.h"
#include "LinkStateCode.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using enum LinkState;

// All eight states; the first test crosses every ordered pair of distinct states.
constexpr LinkState AllStates[] = {NotConnected, Connected, Error,        Connecting,
                                   Listening,    UdpOpen,   TlsHandshake, AwaitingReconnect};

// The changes a link may make, as its table lists them; every other change between two states is refused.
const std::set<std::pair<LinkState, LinkState>> Listed = {
    {NotConnected, Connecting}, {Error, Connecting},          {AwaitingReconnect, Connecting},
    {NotConnected, Listening},  {Error, Listening},           {AwaitingReconnect, Listening},
    {Connected, Listening},     {TlsHandshake, Listening},    {NotConnected, UdpOpen},
    {Error, UdpOpen},           {AwaitingReconnect, UdpOpen}, {Connecting, UdpOpen},
    {Connecting, TlsHandshake}, {Listening, TlsHandshake},    {Error, TlsHandshake},
    {Connecting, Connected},    {Listening, Connected},       {Error, Connected},
    {TlsHandshake, Connected},
};

// This is the reference answer the tests compare against: the Listed table plus the three targets
// that any state may reach.
bool IsListed(LinkState from, LinkState to) {
    // Closing, failing and going down are open to every state.
    return to == NotConnected || to == Error || to == AwaitingReconnect || Listed.contains({from, to});
}

} // namespace

TEST(LinkState, EveryListedChangeIsTakenAndEveryOtherRefused) {
    for (const LinkState from : AllStates) {
        for (const LinkState to : AllStates) {
            // Same-state pairs are left to the next test, because entering the current state is
            // accepted without being in the table.
            if (from == to)
                continue;
            SCOPED_TRACE(testing::Message() << static_cast<int>(from) << " -> " << static_cast<int>(to));
            CLinkState state;
            // ASSERT here ends the whole test if a start state cannot be reached, since the
            // following checks would be meaningless.
            EnterLinkState(state, static_cast<int>(from));
            ASSERT_EQ(state.State(), from);
            const bool listed = IsListed(from, to);
            // Allows and Enter must give the same answer for each pair, and a refused Enter leaves
            // the link in its start state.
            EXPECT_EQ(CLinkState::Allows(from, to), listed);
            EXPECT_EQ(state.Enter(to), listed);
            EXPECT_EQ(state.State(), listed ? to : from);
        }
    }
}

// Entering the current state returns true and keeps it, even for pairs such as Connected to
// Connected that the table does not list.
TEST(LinkState, EnteringTheStateItIsInChangesNothing) {
    for (const LinkState state : AllStates) {
        CLinkState link;
        EnterLinkState(link, static_cast<int>(state));
        EXPECT_TRUE(link.Enter(state));
        EXPECT_EQ(link.State(), state);
    }
}
