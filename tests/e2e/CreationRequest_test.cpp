// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlClient.h"
#include "HeadlessProgram.h"

#include <arpa/inet.h>

namespace {

// Command numbers sent as the first word of a control datagram.
constexpr uint32_t CreatePort = 9912;
constexpr uint32_t LowestFreeNumber = 9913;

class CreationRequestTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        // Every test talks to the control socket, so a client without its own socket stops the
        // test here.
        ASSERT_TRUE(m_client.IsOpen());
    }

    bool StartAndWaitUntilReady() { return StartProgram() && WaitUntilReady(); }

    std::optional<uint32_t> AskLowestFreeNumber() {
        if (!m_client.Send(ControlSocketPath(), LowestFreeNumber))
            return std::nullopt;
        auto answer = m_client.Receive();
        // A valid answer echoes the command in word 0, carries the number in word 1 and has 0 in
        // word 2; anything else counts as no answer.
        if (!answer || (*answer)[0] != LowestFreeNumber || (*answer)[2] != 0)
            return std::nullopt;
        return (*answer)[1];
    }

    // Once the control socket is there, so is the creation block.
    bool RequestPort(const CreationRequestBytes& request) {
        // The block is written before the datagram is sent, because the CreatePort datagram
        // carries nothing but the command.
        return request.WriteTo(m_creationBlockName) && m_client.Send(ControlSocketPath(), CreatePort);
    }

    ControlClient m_client{m_home.path().toStdString()};
};

// Only name and loopback peer are set; the mode stays at the CVSPDataBasic default.
void StoreClientOf(CVSPDataBasic& port, const std::string& name, int peerPort) {
    port.PortName = name;
    port.PeerName = "127.0.0.1";
    port.PeerPort = peerPort;
}

} // namespace

TEST_F(CreationRequestTest, AnswersTheLowestFreeNumberToEachAsker) {
    // No one listens at closedPort, so the stored ports never connect and matter only by their
    // names.
    const int closedPort = FreeTcpPort();
    StorePort([&](CVSPDataBasic& port) { StoreClientOf(port, "COM1", closedPort); });
    StorePort([&](CVSPDataBasic& port) { StoreClientOf(port, "COM2", closedPort); });
    StorePort([&](CVSPDataBasic& port) { StoreClientOf(port, "COM4", closedPort); });
    ASSERT_TRUE(StartAndWaitUntilReady());
    // COM1, COM2 and COM4 are taken, so 3 is the lowest free number.
    EXPECT_EQ(AskLowestFreeNumber(), 3u);

    ControlClient other(m_home.path().toStdString());
    // A second client with extra words 0x12345678 and 99 gets the same answer, with 0 in its third
    // word.
    ASSERT_TRUE(other.Send(ControlSocketPath(), LowestFreeNumber, 0x12345678, 99));
    auto answer = other.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (std::array<uint32_t, 3>{LowestFreeNumber, 3, 0}));
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(CreationRequestTest, CreatesALiveTcpClientPortFromTheBlockByAddressOrHostName) {
    struct Case {
        const char* what;
        CreationRequestBytes request;
        std::string portName;
        std::string peerName;
        int peerPort;
    };
    // A listener for each port: a port whose peer has gone connects again at the next supervision pass,
    // and must not be taken for the port made after it.
    Descriptor listeners[] = {ListenOn(), ListenOn()};
    // The expected peer ports are read back from the bound listeners, so they match what the
    // program must dial.
    const int peerPorts[] = {LocalPortOf(listeners[0].Fd()), LocalPortOf(listeners[1].Fd())};
    const Case cases[] = {
        {"address",
         CreationRequestBytes().Mode(0).PeerAddress("127.0.0.1").PeerPort(peerPorts[0]).Flags(0, 0, 1, 1),
         "COM1", "127.0.0.1", peerPorts[0]},
        {"host name",
         CreationRequestBytes().Mode(0).HostName("localhost").PeerPort(peerPorts[1]).Flags(0, 0, 1, 1),
         "COM2", "localhost", peerPorts[1]},
    };
    ASSERT_TRUE(StartAndWaitUntilReady());
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& test = cases[index];
        SCOPED_TRACE(test.what);
        ASSERT_TRUE(RequestPort(test.request));
        // An accept on this case's own listener shows that the new port dialled its peer within 15
        // s.
        Descriptor peer = AcceptFrom(listeners[index], 15000);
        ASSERT_TRUE(peer.IsOpen());
        ASSERT_TRUE(WaitForLink(test.portName));
        Descriptor application = OpenSerial(LinkPath(test.portName));
        ASSERT_TRUE(application.IsOpen());
        // The write is repeated until bytes reach the peer, so the check does not rest on one
        // write sent before the link carries data.
        ASSERT_TRUE(WaitFor([&] {
            application.Send("x");
            std::string received;
            peer.ReadAvailable(received);
            return !received.empty();
        }));

        CVSPDataBasic stored;
        ASSERT_TRUE(ReadStoredPort(test.portName, stored));
        EXPECT_EQ(stored.VspMode, PortMode::TcpClient);
        EXPECT_EQ(stored.PeerName, test.peerName);
        EXPECT_EQ(stored.PeerIp, inet_addr("127.0.0.1"));
        EXPECT_EQ(stored.PeerPort, test.peerPort);
        EXPECT_EQ(stored.PortComments, "");
    }
    // After COM1 and COM2 are made, 3 is the lowest free number.
    EXPECT_EQ(AskLowestFreeNumber(), 3u);
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(CreationRequestTest, CreatesAListeningTcpServerPortFromTheBlock) {
    const int localPort = FreeTcpPort();
    ASSERT_TRUE(StartAndWaitUntilReady());
    ASSERT_TRUE(RequestPort(CreationRequestBytes().Mode(2).LocalPort(localPort).Flags(0, 0, 1, 1)));
    ASSERT_TRUE(WaitForLink("COM1"));
    Descriptor application = OpenSerial(LinkPath("COM1"));
    ASSERT_TRUE(application.IsOpen());
    Descriptor client;
    // Connecting is retried until the new server port accepts and a send succeeds.
    ASSERT_TRUE(WaitFor([&] {
        client = ConnectTo(localPort);
        return client.IsOpen() && client.Send("ping");
    }));
    std::string received;
    // ping is sent each round, so the check passes once any copy reaches the application side.
    EXPECT_TRUE(WaitFor([&] {
        client.Send("ping");
        application.ReadAvailable(received);
        return received.find("ping") != std::string::npos;
    }));
    CVSPDataBasic stored;
    ASSERT_TRUE(ReadStoredPort("COM1", stored));
    EXPECT_EQ(stored.VspMode, PortMode::TcpServer);
    EXPECT_EQ(stored.LocalPort, localPort);
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(CreationRequestTest, ShortLongAndUnknownDatagramsChangeNothing) {
    ASSERT_TRUE(StartAndWaitUntilReady());
    // A valid block is in place, so the malformed datagrams below are the only reason nothing gets
    // created.
    ASSERT_TRUE(CreationRequestBytes().Mode(2).LocalPort(FreeTcpPort()).WriteTo(m_creationBlockName));
    const std::string createHead("\xB8\x26\0\0\0\0\0\0\0\0\0\0", 12);
    // Next come a head cut to 8 bytes, the head with four extra bytes, an empty datagram, unknown
    // command 9914 and all-ones words; none may create a port.
    ASSERT_TRUE(m_client.SendRaw(ControlSocketPath(), createHead.substr(0, 8)));
    ASSERT_TRUE(m_client.SendRaw(ControlSocketPath(), createHead + "tail"));
    ASSERT_TRUE(m_client.SendRaw(ControlSocketPath(), ""));
    ASSERT_TRUE(m_client.Send(ControlSocketPath(), 9914));
    ASSERT_TRUE(m_client.Send(ControlSocketPath(), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
    // Datagrams are served in order: the answer comes after everything sent before it.
    EXPECT_EQ(AskLowestFreeNumber(), 1u);
    // Nothing stored and no COM1 link confirm that no datagram made a port.
    EXPECT_EQ(CountStoredPorts(), 0);
    EXPECT_FALSE(std::filesystem::exists(LinkPath("COM1")));
    EXPECT_EQ(StopProgram(), 0);
}
