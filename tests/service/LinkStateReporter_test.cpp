// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkStateReporter.h"
#include "EngineFixture.h"
#include "WaitFor.h"

#include <algorithm>
#include <map>

// Each test starts the engine and gives the reporter a callback that records every line in order,
// together with the priority it was told with. Priorities are kept by line text, so a line told
// twice keeps only its last priority.
class LinkStateReporterTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        MakeEngine();
        m_engine->Start();
        m_reporter = std::make_unique<CLinkStateReporter>(
            *m_engine, m_portDirectory, [this](const std::string& line, ConsolePriority priority) {
                m_lines.push_back(line);
                m_priorities[line] = priority;
            });
    }

    // True once the line has been recorded at any position. It does not check how many times the
    // line was told; the count check below does that.
    bool WaitForLine(const std::string& line) {
        return WaitFor([&] { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); });
    }

    std::unique_ptr<CLinkStateReporter> m_reporter;
    std::vector<std::string> m_lines;
    std::map<std::string, ConsolePriority> m_priorities;
};

TEST_F(LinkStateReporterTest, APortItsLinkAndItsEndAreToldOnceEach) {
    const int closedPort = FreeTcpPort();
    CVSPDataEx* port = Create(ClientSettings("COM3", closedPort));
    ASSERT_TRUE(port);
    const std::string link = "COM3 -> 127.0.0.1:" + std::to_string(closedPort);
    EXPECT_TRUE(WaitForLine("COM3: port " + LinkPath("COM3")));
    EXPECT_TRUE(WaitForLine(link + ": [111] Connection refused, retrying every 5 s"));
    // The supervision retries; the same failure is not told again.
    m_engine->Supervisor().SupervisionTick();
    // Waits until the retry has failed again before the listener opens, so the connect on the next
    // tick is the one that succeeds. The refusal count checked later shows that this second
    // failure was not told.
    ASSERT_TRUE(WaitFor(
        [&] { return port->SockState() == VSP_SOCKET_ERROR || port->SockState() == VSP_SOCKET_CLOSED; }));
    Descriptor listener = ListenOn(closedPort);
    ASSERT_TRUE(listener.IsOpen());
    m_engine->Supervisor().SupervisionTick();
    EXPECT_TRUE(WaitForLine(link + ": connected"));
    Descriptor peer = AcceptFrom(listener);
    peer.Close();
    EXPECT_TRUE(WaitForLine(link + ": not connected"));

    // COM3 is the only port, so it is row 0. Checking it lets DeleteChecked remove it.
    m_engine->Rows().SetChecked(0, true);
    ASSERT_TRUE(DeleteChecked());
    EXPECT_TRUE(WaitForLine("COM3: port removed"));
    EXPECT_EQ(
        std::count(m_lines.begin(), m_lines.end(), link + ": [111] Connection refused, retrying every 5 s"),
        1);
    // A service's journal ranks a failing link above the events, so that a warning filter finds it.
    EXPECT_EQ(m_priorities[link + ": [111] Connection refused, retrying every 5 s"],
              ConsolePriority::Warning);
    // Making the port, each link change and removing the port are all ranked Info, below the
    // failing link.
    for (const std::string& event : {"COM3: port " + LinkPath("COM3"), link + ": connected",
                                     link + ": not connected", std::string("COM3: port removed")})
        EXPECT_EQ(m_priorities[event], ConsolePriority::Info) << event;
}

// A server's line uses "<-" and leaves the address before the colon empty when it listens on every
// address. The connected line adds the remote address as the port itself recorded it.
TEST_F(LinkStateReporterTest, ServersTellWhoConnected) {
    const int localPort = FreeTcpPort();
    CVSPDataEx* port = Create(ServerSettings("COM4", localPort));
    ASSERT_TRUE(port);
    const std::string link = "COM4 <- :" + std::to_string(localPort);
    EXPECT_TRUE(WaitForLine(link + ": listening"));
    Descriptor client = ConnectTo(localPort);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
    EXPECT_TRUE(WaitForLine(link + ": connected from " + port->Side().remoteAddress));
}

// With a listen address set, that address fills the place before the port number that an
// all-address server leaves empty.
TEST_F(LinkStateReporterTest, AServerOnOneAddressIsToldWithIt) {
    const int localPort = FreeTcpPort();
    PageSettings settings = ServerSettings("COM4", localPort);
    settings.LocalAddr = "127.0.0.1";
    ASSERT_TRUE(Create(settings));
    EXPECT_TRUE(WaitForLine("COM4 <- 127.0.0.1:" + std::to_string(localPort) + ": listening"));
}
