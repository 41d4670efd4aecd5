// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"
#include "LinkStateCode.h"

#include "CPortListModel.h"
#include "LinkSide.h"
#include "PortRuntime.h"
#include "PortStatus.h"

TEST(PortListOrder, ShorterNamesFirstThenByCharacterCode) {
    const std::vector<std::pair<const char*, const char*>> ordered = {
        {"COM2", "COM10"}, {"COM10", "COM11"}, {"COM9", "COM10"}, {"COMA", "COMa"}, {"COM1", "COM2"}};
    for (const auto& [first, second] : ordered) {
        // Length is compared before character codes: "COM9" precedes "COM10", and "COMA" precedes
        // "COMa" because 'A' is 65 and 'a' is 97.
        EXPECT_TRUE(CPortListModel::PortNameLess(first, second)) << first << " " << second;
        EXPECT_FALSE(CPortListModel::PortNameLess(second, first)) << first << " " << second;
    }
}

TEST(PortListOrder, SortKeepsEachRowWithItsPort) {
    CPortListModel rows;
    rows.AppendRow(8000, "COM10", "ten", false);
    rows.AppendRow(8001, "COM2", "two", true);
    rows.AppendRow(8002, "COM1", "one", false);
    // Row 0 is COM10. After sorting it is row 2 and must still be checked, so the check state
    // moves with its port.
    rows.SetChecked(0, true);
    rows.SortByPortName();
    EXPECT_EQ(rows.VspIdAt(0), 8002);
    EXPECT_EQ(rows.VspIdAt(1), 8001);
    EXPECT_EQ(rows.VspIdAt(2), 8000);
    EXPECT_TRUE(rows.IsChecked(2));
    EXPECT_EQ(rows.data(rows.index(1, CPortListModel::CommentColumn)).toString(), "two");
    // COM2 was appended with true as its last argument, and its port column shows image 4, the
    // image a bypassed port shows in ImagesFollowPortStateAndBypass.
    EXPECT_EQ(rows.data(rows.index(1, CPortListModel::PortColumn), CPortListModel::ImageRole), 4);
    EXPECT_EQ(rows.data(rows.index(2, 0), CPortListModel::VspIdRole), 8000);
}

// The text and the state code come from one status, so a state never shows another state's text; a UDP
// port whose socket is open is connected, as its text says.
TEST(PortStatus, StateTextAndPeerFollowStateAndMode) {
    struct Case {
        PortMode mode;
        int sock, ssl;
        std::string host;
        std::string text;
        const char* state;
        std::string peer;
    };
    const std::vector<Case> cases = {
        {PortMode::TcpClient, VSP_SOCKET_NOT_CONNECTED, 0, "host", "[Not Connected] host:4001",
         "not_connected", ""},
        {PortMode::TcpServer, VSP_SOCKET_NOT_CONNECTED, 0, "host", "[Not Connected] 5000", "not_connected",
         ""},
        {PortMode::Udp, VSP_SOCKET_NOT_CONNECTED, 0, "host", "[Not Connected] host:4001, 5000",
         "not_connected", ""},
        {PortMode::TcpClient, VSP_SOCKET_CONNECTED, 1, "host", "[SSL:Connected] host:4001", "connected",
         "host:4001"},
        {PortMode::TcpServer, VSP_SOCKET_CONNECTED, 0, "host", "[Connected] 10.0.0.9:3333", "connected",
         "10.0.0.9:3333"},
        {PortMode::TcpClient, VSP_SOCKET_ERROR, 0, "host", "[111] Connection refused", "failed", ""},
        {PortMode::TcpClient, VSP_SOCKET_CONNECTING, 0, "host", "[Connecting] host:4001", "connecting", ""},
        {PortMode::TcpClient, VSP_SOCKET_CLOSED, 0, "host", "[Connecting] host:4001", "connecting", ""},
        {PortMode::TcpServer, VSP_SOCKET_LISTENING, 1, "host", "[SSL:Listening] 5000", "listening", ""},
        {PortMode::TcpServer, VSP_SOCKET_LISTENING, 0, "host", "[Listening] 5000", "listening", ""},
        {PortMode::Udp, VSP_SOCKET_UDP_OPEN, 0, "host", "[Connected] host:4001, 5000", "connected",
         "host:4001"},
        {PortMode::TcpClient, VSP_SOCKET_SSL_HANDSHAKE, 1, "host", "[SSL:Connecting] host:4001", "handshake",
         ""},
        {PortMode::TcpServer, VSP_SOCKET_SSL_HANDSHAKE, 1, "host", "[SSL:Connecting] 10.0.0.9:3333",
         "handshake", ""},
        // An IPv6 peer is written in brackets, as a server's accepted client and a listen address are.
        {PortMode::TcpClient, VSP_SOCKET_CONNECTED, 0, "::1", "[Connected] [::1]:4001", "connected",
         "[::1]:4001"},
        {PortMode::Udp, VSP_SOCKET_UDP_OPEN, 0, "fd00::7", "[Connected] [fd00::7]:4001, 5000", "connected",
         "[fd00::7]:4001"},
    };
    // Each case builds a fresh port, runtime and side. The side's remote address and error are set
    // every time, so only the state decides whether they appear. A server's peer is the accepted
    // client's address, and the error is reported only in VSP_SOCKET_ERROR. A closed TCP client
    // shows Connecting, since it awaits a reconnect.
    for (const Case& c : cases) {
        CVSPDataBasic port;
        PortRuntime runtime;
        LinkSide side;
        port.VspMode = c.mode;
        EnterLinkState(runtime.sockState, c.sock);
        port.SSLUse = c.ssl;
        port.PeerName = c.host;
        port.PeerPort = 4001;
        port.LocalPort = 5000;
        side.remoteAddress = "10.0.0.9:3333";
        side.lastSockError = ECONNREFUSED;
        const PortStatus status = PortStatusOf(port, runtime, side);
        EXPECT_EQ(LinkText(status), c.text) << static_cast<int>(c.mode) << " " << c.sock;
        EXPECT_STREQ(LinkStatusCode(status.link), c.state) << static_cast<int>(c.mode) << " " << c.sock;
        EXPECT_EQ(status.peer, c.peer) << static_cast<int>(c.mode) << " " << c.sock;
        EXPECT_EQ(status.error, c.sock == VSP_SOCKET_ERROR ? ECONNREFUSED : 0);
    }
}

// A port awaiting its reconnect after a failure keeps showing the failure; the retry's own steps are not
// news, how it ends is.
TEST(PortStatus, ARetryOfAFailedLinkIsNewsOnlyByHowItEnds) {
    const auto status = [](LinkStatus link, LinkLabel label, const char* detail, int error = 0) {
        PortStatus made;
        made.link = link;
        made.label = label;
        made.detail = detail;
        made.error = error;
        return made;
    };
    const PortStatus failed = status(LinkStatus::Failed, LinkLabel::None, "[111] Connection refused", 111);
    const PortStatus connecting = status(LinkStatus::Connecting, LinkLabel::Connecting, " h:1");
    const PortStatus handshake = status(LinkStatus::Handshake, LinkLabel::SslConnecting, " h:1");
    const PortStatus connected = status(LinkStatus::Connected, LinkLabel::Connected, " h:1");
    const PortStatus otherFailure =
        status(LinkStatus::Failed, LinkLabel::None, "[113] No route to host", 113);
    const PortStatus notConnected = status(LinkStatus::NotConnected, LinkLabel::NotConnected, " h:1");
    // This status differs from failed only in its port image, so the retry's step is not news.
    PortStatus openedImage = failed;
    openedImage.portImage = 2;
    // From a failure, connecting, handshake, the same failure or a changed image are not news.
    // Connecting or a different error is. A first connect from NotConnected and a failure after
    // connecting are news too.
    EXPECT_FALSE(IsLinkNews(failed, connecting));
    EXPECT_FALSE(IsLinkNews(failed, handshake));
    EXPECT_FALSE(IsLinkNews(failed, failed));
    EXPECT_FALSE(IsLinkNews(failed, openedImage));
    EXPECT_TRUE(IsLinkNews(failed, connected));
    EXPECT_TRUE(IsLinkNews(failed, otherFailure));
    EXPECT_TRUE(IsLinkNews(notConnected, connecting));
    EXPECT_TRUE(IsLinkNews(connecting, failed));
}

TEST(PortStatus, ImagesFollowPortStateAndBypass) {
    struct Case {
        int vsp, sock, bypass, portImage, linkImage;
    };
    // Bypass turns the port image to 4 when the port is closed or failed to attach, but an opened
    // port keeps 2. A stopped port shows 3 in both images whatever its socket state.
    const std::vector<Case> cases = {
        {VSP_CLOSED, VSP_SOCKET_NOT_CONNECTED, 0, 0, 0},    {VSP_CLOSED, VSP_SOCKET_CONNECTED, 1, 4, 2},
        {VSP_OPENED, VSP_SOCKET_UDP_OPEN, 1, 2, 2},         {VSP_ATTACH_FAILED, VSP_SOCKET_ERROR, 0, 1, 1},
        {VSP_ATTACH_FAILED, VSP_SOCKET_LISTENING, 1, 4, 0}, {VSP_STOP, VSP_SOCKET_CONNECTED, 0, 3, 3},
    };
    for (const Case& c : cases) {
        CVSPDataBasic port;
        PortRuntime runtime;
        runtime.vspState = c.vsp;
        EnterLinkState(runtime.sockState, c.sock);
        port.Bypass = c.bypass;
        const PortStatus status = PortStatusOf(port, runtime, LinkSide{});
        EXPECT_EQ(status.portImage, c.portImage) << c.vsp << " " << c.bypass;
        EXPECT_EQ(status.linkImage, c.linkImage) << c.vsp << " " << c.sock;
    }
}

TEST_F(EngineTest, ValidationRefusesWithTheFirstBrokenRule) {
    MakeEngine();
    // COM1 holds TCP port 6001 and COM2 holds UDP port 6002. The cases below check new settings
    // against these two.
    ASSERT_TRUE(Create(ServerSettings("COM1", 6001)));
    PageSettings udp = UdpSettings("COM2", 7000, 6002);
    ASSERT_TRUE(Create(udp));

    struct Case {
        PageSettings settings;
        std::string message; // empty: accepted
    };
    auto with = [](PageSettings settings, auto change) {
        change(settings);
        return settings;
    };
    std::vector<Case> cases;
    cases.push_back({with(ClientSettings("COM3", 1), [](auto& s) { s.PeerName.clear(); }),
                     "Please enter host IP address/name."});
    // Another port on the same TCP port and family is refused. An IPv6 server on 6001 is accepted,
    // and so are settings naming COM1 itself.
    cases.push_back({ServerSettings("COM3", 6001), "The local port number is duplicated."});
    cases.push_back(
        {with(ServerSettings("COM3", 6001), [](auto& s) { s.TcpServerType = ServerFamily::IPv6; }), ""});
    cases.push_back({ServerSettings("COM1", 6001), ""});
    // UDP clashes only with UDP: local port 6002 is refused, while 6001, held by a TCP server, is
    // accepted.
    cases.push_back({UdpSettings("COM3", 1, 6002), "The local port number is duplicated."});
    cases.push_back({UdpSettings("COM3", 1, 6001), ""});
    // With Telnet and SSL both set on UDP, the Telnet rule is reported, not the SSL one, so rules
    // are checked in a fixed order and the first broken one wins.
    cases.push_back({with(UdpSettings("COM3", 1, 6003), [](auto& s) { s.TelComUse = s.SSLUse = true; }),
                     "Telnet COM Port Control(RFC2217) option can't use with UDP."});
    cases.push_back({with(ClientSettings("COM3", 1), [](auto& s) { s.TelComUse = s.SSLUse = true; }),
                     "Telnet COM Port Control(RFC2217) option can't use with SSL."});
    cases.push_back(
        {with(UdpSettings("COM3", 1, 6003), [](auto& s) { s.SSLUse = true; }), "SSL can't use with UDP."});
    const std::string trustRefusal = "The TLS trust is empty (the server is not verified), \"system\" (the "
                                     "system's trust store) or the full path of a CA file.";
    // Only an empty trust, exactly "system" or an absolute path is accepted. A relative path,
    // "System" with a capital and a lone space are refused.
    const std::pair<const char*, bool> trusts[] = {
        {"", true},        {"system", true},  {"/etc/ssl/ca.pem", true},
        {"ca.pem", false}, {"System", false}, {" ", false}};
    for (const auto& [trust, taken] : trusts)
        cases.push_back({with(ClientSettings("COM3", 1),
                              [&](auto& s) {
                                  s.SSLUse = true;
                                  s.TlsTrust = trust;
                              }),
                         taken ? "" : trustRefusal});
    for (const Case& c : cases) {
        const CommandResult result = m_engine->ValidatePort(*c.settings.Page());
        // Every refusal has to come back in the result, with RuleBroken and its text, and none may
        // reach the notifier as an error.
        EXPECT_EQ(result.IsDone(), c.message.empty()) << c.message;
        EXPECT_EQ(result.Text(), c.message);
        EXPECT_EQ(result.refusal, c.message.empty() ? CommandRefusal::None : CommandRefusal::RuleBroken);
        EXPECT_TRUE(m_notifier.errors.empty());
    }
}

TEST_F(EngineTest, CommandsThatChangePortsRefuseWhileAJobRuns) {
    MakeEngine();
    ASSERT_TRUE(m_engine->CreatePort(*ServerSettings("COM1", FreeTcpPort()).Page()));
    // Creating a port starts a job, and until it ends both a second create and a delete are
    // refused with JobInProgress.
    ASSERT_TRUE(m_engine->JobInProgress());
    const CommandResult created = m_engine->CreatePort(*ServerSettings("COM2", FreeTcpPort()).Page());
    const CommandResult deleted = m_engine->DeletePorts({"COM1"}, CPortEngine::HeldPorts::Skip);
    for (const CommandResult& result : {created, deleted}) {
        EXPECT_EQ(result.refusal, CommandRefusal::JobInProgress);
        EXPECT_EQ(result.Text(), "There is a job in progress.");
    }
    EXPECT_TRUE(m_notifier.errors.empty());
    ASSERT_TRUE(WaitFor([&] { return !m_engine->JobInProgress(); }));
    // Only the first port exists once the job ends; the refused create left nothing behind.
    EXPECT_EQ(m_engine->Rows().RowCount(), 1);
}

// Nothing ticked names no port: nothing is shown, asked or deleted, and no job starts.
TEST_F(EngineTest, DeletingWithNothingTickedDeletesNothing) {
    MakeEngine();
    ASSERT_TRUE(Create(ServerSettings("COM1", FreeTcpPort())));
    EXPECT_TRUE(m_engine->CheckedPortNames().empty());
    // DeleteChecked reports success even though nothing was ticked.
    EXPECT_TRUE(DeleteChecked());
    EXPECT_FALSE(m_engine->JobInProgress());
    EXPECT_TRUE(m_notifier.notices.empty());
    EXPECT_TRUE(m_notifier.errors.empty());
    EXPECT_TRUE(m_notifier.questions.empty());
    EXPECT_EQ(m_engine->Rows().RowCount(), 1);
}

TEST_F(EngineTest, ModifyRestartsTheLinkWithTheNewSettings) {
    MakeEngine();
    PageSettings settings = ServerSettings("COM1", FreeTcpPort());
    CVSPDataEx* port = Create(settings);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));
    settings.LocalPort = FreeTcpPort();
    settings.PortComments = "moved";
    // The modify moves the listener to a new local port, so a client reaching that port proves the
    // link restarted. The row comment and the stored LocalPort are checked afterward.
    ASSERT_TRUE(m_engine->ModifyPort(port->VspId, *settings.Page()));
    Descriptor client = ConnectTo(settings.LocalPort);
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
    EXPECT_EQ(RowText(*port, CPortListModel::CommentColumn), "moved");
    CVSPDataBasic stored;
    m_store->ReadPort("COM1", stored);
    EXPECT_EQ(stored.LocalPort, settings.LocalPort);
}
