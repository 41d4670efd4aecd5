// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApiRequestsFixture.h"
#include "CliPortTable.h"

#include <QJsonArray>

namespace {

class StatusTableTest : public ApiRequestsTest {
protected:
    // What `tolvex status` prints of the running engine's answer on api.sock.
    std::string StatusTable(const QJsonObject& reply) {
        testing::internal::CaptureStdout();
        cli_port_table::PrintStatus(reply.value("ports").toArray());
        return testing::internal::GetCapturedStdout();
    }
};

} // namespace

// 32-bit counters went negative after 2 GiB. Moving 4 GiB through a port would take a test minutes of both
// cores, so the engine's counts start just below 2^32 and real bytes through the port, its link and the
// data pump carry them past it; the control socket's status gives them whole, and the table is printed
// from that answer as `tolvex status` prints it.
TEST_F(StatusTableTest, CountersPastFourGibibytesShowWhole) {
    Descriptor listener = ListenOn();
    Descriptor peer;
    CVSPDataEx* port = CreateConnectedClient("COM3", listener, peer);
    ASSERT_NE(port, nullptr);
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(WaitForOpened(*port));
    constexpr uint64_t start = (uint64_t{1} << 32) - 4;
    port->Side().counters = {start, start, start, start};

    ASSERT_TRUE(application.Send("to the network"));
    EXPECT_EQ(peer.Receive(14), "to the network");
    ASSERT_TRUE(peer.Send("to the application"));
    EXPECT_EQ(application.Receive(18), "to the application");
    ASSERT_TRUE(WaitFor([&] { return port->Side().counters.portWritten == start + 18; }));
    EXPECT_EQ(port->Side().counters.portRead, start + 14);
    EXPECT_EQ(port->Side().counters.netSent, start + 14);
    EXPECT_EQ(port->Side().counters.netReceived, start + 18);

    const QJsonObject reply = Call({{"command", "status"}});
    const std::string table = StatusTable(reply);
    const QJsonObject counters = reply.value("ports")[0].toObject().value("counters").toObject();
    EXPECT_EQ(counters.value("port_read").toInteger(), 4294967306);
    EXPECT_EQ(counters.value("net_sent").toInteger(), 4294967306);
    EXPECT_EQ(counters.value("net_received").toInteger(), 4294967310);
    EXPECT_EQ(counters.value("port_written").toInteger(), 4294967310);
    EXPECT_NE(table.find(" 4294967306/4294967306  4294967310/4294967310\n"), std::string::npos) << table;
}
