// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVSPDataBasic.h"

#include <gtest/gtest.h>

namespace {

// The text is empty unless the port was opened. Otherwise it is baud:parity:data bits:stop
// bits:flow, prefixed with "[E]" when strict is set.
TEST(SerialSettingsText, FollowsWhatTheApplicationOpenedThePortWith) {
    using serial::Parity;
    using serial::StopBits;
    constexpr serial::FlowControl None{};
    struct Case {
        bool opened;
        int strict, baud;
        Parity parity;
        int dataBits;
        StopBits stopBits;
        serial::FlowControl flow;
        const char* expected;
    };
    // rtsInput alone gives RTSCTS. Any XON/XOFF flag gives XONOFF, and it wins over rtsInput in
    // the 300-baud case. In the last case parity 5 and stop bits 3 drop out together with their
    // colons, and ctsOutput alone gives NONE.
    const Case cases[] = {
        {false, 1, 9600, Parity::None, 8, StopBits::One, None, ""},
        {true, 1, 9600, Parity::None, 8, StopBits::One, None, "[E]9600:NONE:8:1:NONE"},
        {true, 0, 115200, Parity::Even, 7, StopBits::Two, {.rtsInput = true}, "115200:EVEN:7:2:RTSCTS"},
        {true,
         0,
         300,
         Parity::Odd,
         5,
         StopBits::OneAndHalf,
         {.rtsInput = true, .xonOutput = true, .xoffInput = true},
         "300:ODD:5:1.5:XONOFF"},
        {true, 0, 4800, Parity::Mark, 8, StopBits::One, {.xoffInput = true}, "4800:MARK:8:1:XONOFF"},
        {true, 0, 4800, Parity::Space, 6, StopBits::One, {.xonOutput = true}, "4800:SPACE:6:1:XONOFF"},
        // Values outside the enumerations are left out; CTS alone is no RTS/CTS flow control.
        {true,
         0,
         2400,
         static_cast<Parity>(5),
         8,
         static_cast<StopBits>(3),
         {.ctsOutput = true},
         "2400:8:NONE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SerialSettingsText(c.opened, c.strict, c.baud, c.parity, c.dataBits, c.stopBits, c.flow),
                  c.expected);
}

} // namespace
