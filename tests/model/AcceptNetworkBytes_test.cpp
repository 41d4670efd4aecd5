// SPDX-License-Identifier: GPL-3.0-or-later
#include "AcceptNetworkBytes.h"
#include "CLinkState.h"
#include "LinkStateCode.h"
#include "PortSettings.h"

#include <gtest/gtest.h>

namespace {

struct AcceptCase {
    int bypass;
    int vspState;
    bool hasPartner;
    int partnerSockState;
    bool accepted;
};

class AcceptNetworkBytesTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptNetworkBytesTest, FollowsThePortAndItsBypassPartner) {
    const AcceptCase& c = GetParam();
    CLinkState partnerLink;
    // The partner link is put into the case's socket state even when no partner is passed; with
    // hasPartner false, AcceptNetworkBytes gets nullptr instead.
    EnterLinkState(partnerLink, c.partnerSockState);
    PortSettings port;
    port.Bypass = c.bypass;
    EXPECT_EQ(AcceptNetworkBytes(port, c.vspState, c.hasPartner ? &partnerLink : nullptr), c.accepted);
}

// Without bypass, the port's own state decides: VSP_OPENED accepts, while VSP_CLOSED and VSP_STOP
// refuse even with a connected partner. With bypass, the partner link decides: connected or
// UDP-open accepts even when the port is closed, while listening or no partner at all refuses.
INSTANTIATE_TEST_SUITE_P(Rule, AcceptNetworkBytesTest,
                         ::testing::Values(AcceptCase{0, VSP_OPENED, false, 0, true},
                                           AcceptCase{0, VSP_CLOSED, false, 0, false},
                                           AcceptCase{0, VSP_STOP, true, VSP_SOCKET_CONNECTED, false},
                                           AcceptCase{1, VSP_CLOSED, true, VSP_SOCKET_CONNECTED, true},
                                           AcceptCase{1, VSP_CLOSED, true, VSP_SOCKET_UDP_OPEN, true},
                                           AcceptCase{1, VSP_OPENED, true, VSP_SOCKET_LISTENING, false},
                                           AcceptCase{1, VSP_OPENED, false, 0, false}));

} // namespace
