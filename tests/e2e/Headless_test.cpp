// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessProgram.h"

#include <filesystem>
#include <regex>

namespace {

// A TCP client port COM3 with its data log, linked to a peer of the test.
class LoggedClientTest : public HeadlessTest {
protected:
    // Each test of this fixture starts with COM3 already linked to a peer: the listener is made
    // first so that its port number can go into the stored port, and the program connects to it
    // once started.
    void SetUp() override {
        HeadlessTest::SetUp();
        Descriptor listener = ListenOn();
        StorePort([&](CVSPDataBasic& port) {
            TcpClientPort(port, "COM3", LocalPortOf(listener.Fd()));
            port.LogData = true;
        });
        ASSERT_TRUE(StartProgram());
        peer = AcceptFrom(listener);
        ASSERT_TRUE(peer.IsOpen());
        ASSERT_TRUE(WaitForLink("COM3"));
    }

    // The test's end of COM3's TCP connection, open once SetUp has passed.
    Descriptor peer;
};

} // namespace

TEST_F(LoggedClientTest, TcpClientPortCarriesBytesBothWaysAndDumpsThemInTheDataLog) {
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(application.IsOpen());

    // The program learns of the open through the pseudo-terminal; until then it drops what arrives.
    std::string received;
    // Resending on every poll gets past the drop described above; `received` may hold several
    // copies, so only its start is checked.
    ASSERT_TRUE(WaitFor([&] {
        peer.Send("Hello\r\n");
        application.ReadAvailable(received);
        return received.starts_with("Hello\r\n");
    }));
    ASSERT_TRUE(application.Send("Hello\r\n"));
    EXPECT_EQ(peer.Receive(7), "Hello\r\n");

    // The expected record of the application's seven bytes: each byte takes three columns ("48 "
    // for 'H'), so 7 × 3 = 21, and 27 spaces pad this to 48 (a full row of 16 bytes) before the
    // text column, where CR and LF show as dots.
    const std::string dumpLine = "48 65 6C 6C 6F 0D 0A " + std::string(27, ' ') + "| Hello..\r\n";
    // The peer may have sent again before the first bytes got through, and a busy machine can hand the
    // program two sends in one read: the bytes from the network are dumped as one record of any length.
    const std::regex fromNetwork(R"(\] - \[TCP->VSP : \d+\]\r\n48 65 6C 6C 6F 0D 0A )");
    std::string dataLog;
    EXPECT_TRUE(WaitFor([&] {
        dataLog = LogText("COM3", "_DATA.log");
        // The application's bytes go in one write of 7, so their record is matched whole, while
        // the network side is matched only by its header and first bytes.
        return dataLog.find("] - [VSP->TCP : 7]\r\n" + dumpLine) != std::string::npos &&
               std::regex_search(dataLog, fromNetwork);
    })) << dataLog;
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HeadlessTest, TcpServerPortServesOneClientAndListensAgainWhenItLeaves) {
    const int localPort = FreeTcpPort();
    StorePort([&](CVSPDataBasic& port) { TcpServerPort(port, "COM4", localPort); });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForLink("COM4"));
    Descriptor application = OpenSerial(LinkPath("COM4"));
    // ConnectAsClient retries until the system log counts one client, so this connection is known
    // to be the one served before the second one tries.
    Descriptor client = ConnectAsClient("COM4", localPort, 1);
    ASSERT_TRUE(client.IsOpen());
    // While one client is served, a further connection must be closed by the program and not left
    // waiting.
    Descriptor second = ConnectTo(localPort);
    EXPECT_TRUE(second.WaitClosed());
    std::string received;
    ASSERT_TRUE(WaitFor([&] {
        client.Send("ping");
        application.ReadAvailable(received);
        return received.starts_with("ping");
    }));
    ASSERT_TRUE(application.Send("pong"));
    EXPECT_EQ(client.Receive(4), "pong");

    client.Close();
    // The logged close is the sign that the port has let the first client go and will take
    // another.
    ASSERT_TRUE(WaitFor([&] {
        return LogText("COM4", "_SYS.log").find("A TCP/IP connection is closed. \r\n") != std::string::npos;
    }));
    // What the application writes before the port has taken the next client is dropped, so the bytes go
    // once the port tells of it.
    Descriptor third = ConnectAsClient("COM4", localPort, 2);
    ASSERT_TRUE(third.IsOpen());
    ASSERT_TRUE(application.Send("again"));
    EXPECT_EQ(third.Receive(5), "again");
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HeadlessTest, UdpPortCarriesDatagramsBothWays) {
    Descriptor peer = UdpOn();
    // The probe only finds a free UDP port number and is closed at once, so that the program can
    // bind that number as COM5's local port; the peer sends its datagrams there.
    Descriptor probe = UdpOn();
    const int localPort = LocalPortOf(probe.Fd());
    probe.Close();
    StorePort([&](CVSPDataBasic& port) {
        TcpClientPort(port, "COM5", LocalPortOf(peer.Fd()));
        // The client settings give the peer's port as the destination; the mode then makes the
        // link UDP.
        port.VspMode = PortMode::Udp;
        port.LocalPort = localPort;
    });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForLink("COM5"));
    Descriptor application = OpenSerial(LinkPath("COM5"));
    std::string received;
    ASSERT_TRUE(WaitFor([&] {
        // Datagrams that arrive before the program sees the application's open are dropped, so
        // they are repeated until one gets through.
        SendDatagram(peer, "in", localPort);
        application.ReadAvailable(received);
        return received.starts_with("in");
    }));
    ASSERT_TRUE(application.Send("out"));
    EXPECT_EQ(peer.Receive(3), "out");
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HeadlessTest, RefusedConnectIsLoggedAndRetriedOnEverySupervisionPass) {
    // Passes of 300 ms let the several retries below happen well within the 20-second waits.
    SetSupervisionPeriod(300);
    // Nothing listens on this port yet, so every connect is refused until the test listens there.
    const int unusedPort = FreeTcpPort();
    StorePort([&](CVSPDataBasic& port) {
        TcpClientPort(port, "COM6", unusedPort);
        port.LogSystem = true;
    });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForLink("COM6"));
    Descriptor application = OpenSerial(LinkPath("COM6"));
    const std::string retry = "[TCP] Retry to connect.\r\n";
    std::string log;
    // Waits until the log tells of `retries` passes, each retrying and refused again after the first
    // refusal.
    const auto waitForRetries = [&](std::size_t retries) {
        return WaitFor(
            [&] {
                log = LogText("COM6", "_SYS.log");
                // Each pass logs a retry and a refusal, and the first attempt logs a refusal of
                // its own, so refusals must be one more than retries; with 0 this waits only for
                // the first refusal.
                return Occurrences(log, retry) >= retries &&
                       Occurrences(log, "[111] Connection refused\n") >= retries + 1;
            },
            20000);
    };
    ASSERT_TRUE(waitForRetries(0)) << log;
    // Written while the link is down: dropped by the passes that follow, and never sent once it is up.
    ASSERT_TRUE(application.Send("lost"));
    // Two passes more than already logged, so "lost" has gone through at least two passes while
    // the link was down.
    ASSERT_TRUE(waitForRetries(Occurrences(log, retry) + 2)) << log;

    Descriptor listener = ListenOn(unusedPort);
    Descriptor peer = AcceptFrom(listener, 20000);
    ASSERT_TRUE(peer.IsOpen());
    std::string received;
    ASSERT_TRUE(WaitFor(
        [&] {
            // "kept" is resent until four bytes arrive; the check that they begin with "kept"
            // shows that "lost" was not sent ahead of it.
            application.Send("kept");
            peer.ReadAvailable(received);
            return received.size() >= 4;
        },
        20000));
    EXPECT_EQ(received.substr(0, 4), "kept");
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(LoggedClientTest, BytesThePeerSendsBeforeAnApplicationOpensThePortAreDropped) {
    ASSERT_TRUE(peer.Send("early"));
    ASSERT_TRUE(WaitFor([&] { return LogText("COM3", "_DATA.log").find("(DROPPED)") != std::string::npos; }));

    Descriptor application = OpenSerial(LinkPath("COM3"));
    std::string received;
    ASSERT_TRUE(WaitFor([&] {
        peer.Send("late.");
        application.ReadAvailable(received);
        return received.size() >= 5;
    }));
    EXPECT_EQ(received.substr(0, 5), "late.");
    EXPECT_EQ(received.find("early"), std::string::npos);
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HeadlessTest, SupervisionPeriodFromTheEnvironmentIsUsedOrSaidToBeIgnored) {
    const int unusedPort = FreeTcpPort();
    StorePort([&](CVSPDataBasic& port) { TcpClientPort(port, "COM6", unusedPort); });
    const std::string complaint =
        "TOLVEX_SUPERVISION_MS must be a whole number of milliseconds from 100 to 60000; it is ignored.\n";
    struct Case {
        int periodMs;
        const char* told;
        bool refused;
    };
    // 300 lies within 100..60000 and is used; 50 is below the range, so the program complains and
    // keeps its 5 s.
    for (const Case& c : {Case{300, "retrying every 0.3 s", false}, Case{50, "retrying every 5 s", true}}) {
        SCOPED_TRACE(c.periodMs);
        SetSupervisionPeriod(c.periodMs);
        // Standard error builds up over both runs; searching from `before` looks only at this
        // run's lines.
        const std::size_t before = ErrorOutput().size();
        ASSERT_TRUE(StartProgram());
        const std::string line = "[111] Connection refused, " + std::string(c.told) + "\n";
        EXPECT_TRUE(WaitFor([&] { return ErrorOutput().find(line, before) != std::string::npos; }));
        EXPECT_EQ(ErrorOutput().find(complaint, before) != std::string::npos, c.refused) << ErrorOutput();
        EXPECT_EQ(StopProgram(), 0);
    }
}

TEST_F(HeadlessTest, StoredBypassPairForwardsBetweenPeersWithACopyToTheApplication) {
    Descriptor listenerA = ListenOn();
    Descriptor listenerB = ListenOn();
    // COM7 and COM8 name each other as bypass partners, so what one peer sends goes to the
    // other's.
    StorePort([&](CVSPDataBasic& port) {
        TcpClientPort(port, "COM7", LocalPortOf(listenerA.Fd()));
        port.Bypass = true;
        port.BypassPortName = "COM8";
    });
    StorePort([&](CVSPDataBasic& port) {
        TcpClientPort(port, "COM8", LocalPortOf(listenerB.Fd()));
        port.Bypass = true;
        port.BypassPortName = "COM7";
    });
    ASSERT_TRUE(StartProgram());
    Descriptor peerA = AcceptFrom(listenerA);
    Descriptor peerB = AcceptFrom(listenerB);
    ASSERT_TRUE(peerA.IsOpen() && peerB.IsOpen());
    ASSERT_TRUE(WaitForLink("COM7"));
    Descriptor application = OpenSerial(LinkPath("COM7"));

    std::string atB;
    // "A" is resent until B's peer sees some, because forwarding may begin after the first sends.
    ASSERT_TRUE(WaitFor([&] {
        peerA.Send("A");
        peerB.ReadAvailable(atB);
        return !atB.empty();
    }));
    ASSERT_TRUE(peerB.Send("from B"));
    EXPECT_EQ(peerA.Receive(6), "from B");
    // Once the program sees the application, it gets a copy of what A's peer sends.
    std::string copy;
    ASSERT_TRUE(WaitFor([&] {
        peerA.Send("x");
        application.ReadAvailable(copy);
        return !copy.empty();
    }));
    // B's peer must get only A's bytes, and the copy only what A's peer sent (early "A" or later
    // "x"), nothing from B.
    EXPECT_EQ(atB.find_first_not_of('A'), std::string::npos);
    EXPECT_EQ(copy.find_first_not_of("Ax"), std::string::npos);
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HeadlessTest, ExitDeletesEveryLinkAndLeavesTheStore) {
    StorePort([&](CVSPDataBasic& port) { TcpClientPort(port, "COM1", FreeTcpPort()); });
    // A server port set field by field; its other settings keep their defaults.
    StorePort([&](CVSPDataBasic& port) {
        port.PortName = "COM2";
        port.VspMode = PortMode::TcpServer;
        port.LocalPort = FreeTcpPort();
    });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForLink("COM1") && WaitForLink("COM2"));
    // An application holding COM2 open must not keep its link from being deleted at exit.
    Descriptor application = OpenSerial(LinkPath("COM2"));

    EXPECT_EQ(StopProgram(), 0);
    EXPECT_FALSE(std::filesystem::exists(LinkPath("COM1")));
    EXPECT_FALSE(std::filesystem::exists(LinkPath("COM2")));
    // Exiting deletes the links but leaves both ports in the store.
    EXPECT_EQ(CountStoredPorts(), 2);
}

TEST_F(HeadlessTest, StartsAndStopsWithAnEmptyStore) {
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitFor([&] {
        // With no port there is no link to wait for; the lock file in the runtime folder shows
        // that the program has started.
        return std::filesystem::exists(m_home.path().toStdString() + "/runtime/tolvex/Tolvex.lock");
    }));
    EXPECT_EQ(StopProgram(), 0);
}
