// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupFile.h"
#include "CPortListModel.h"
#include "TransferEngineFixture.h"

#include <fstream>

namespace {

// A TCP connection to host:port, closed when no listener took it (blocking: on loopback the kernel
// answers at once, into the listener's backlog or refused).
Descriptor Connection(const std::string& host, int port) {
    // The socket is closed only when connect fails, so IsOpen tells the caller whether a listener
    // took the connection. SocketAddress sets length, and connect takes it as the size of the
    // address.
    Descriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress(host, port, length);
    if (::connect(client.Fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
        client.Close();
    return client;
}

// True only when the whole datagram went out in one sendto. A short send or a failure returning -1
// gives false.
bool SendDatagramTo(const Descriptor& socket, const std::string& bytes, const std::string& host, int port) {
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress(host, port, length);
    return ::sendto(socket.Fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                    length) == static_cast<ssize_t>(bytes.size());
}

// Takes the settings by value, so the caller keeps its own copy. The cases below build many
// variants from one base this way.
PageSettings Listening(PageSettings settings, const std::string& address) {
    settings.LocalAddr = address;
    return settings;
}

} // namespace

TEST_F(EngineTest, AServerOnOneAddressIsReachableThereAndNowhereElse) {
    MakeEngine();
    const int localPort = FreeTcpPort();
    CVSPDataEx* port = Create(Listening(ServerSettings("COM1", localPort), "127.0.0.1"));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));
    // The link column shows the state and then the bound address with its port.
    EXPECT_EQ(RowText(*port, CPortListModel::LinkColumn),
              "[Listening] 127.0.0.1:" + std::to_string(localPort));
    EXPECT_FALSE(Connection("127.0.0.2", localPort).IsOpen());
    const Descriptor client = Connection("127.0.0.1", localPort);
    EXPECT_TRUE(client.IsOpen());
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
}

// Two servers may share a port number when each names its own address. A third with the same
// number is refused whether it listens on every address (the empty text) or on either address
// already taken. The refusal starts no job and makes no port.
TEST_F(EngineTest, ServersOnDifferentAddressesShareAPortNumberButNotWithEveryAddress) {
    MakeEngine();
    const int localPort = FreeTcpPort();
    CVSPDataEx* first = Create(Listening(ServerSettings("COM1", localPort), "127.0.0.1"));
    CVSPDataEx* second = Create(Listening(ServerSettings("COM2", localPort), "127.0.0.2"));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(WaitForSockState(*first, VSP_SOCKET_LISTENING));
    EXPECT_TRUE(WaitForSockState(*second, VSP_SOCKET_LISTENING));
    EXPECT_TRUE(m_notifier.errors.empty());
    for (const char* address : {"", "127.0.0.1", "127.0.0.2"}) {
        const CommandResult refused =
            m_engine->CreatePort(*Listening(ServerSettings("COM3", localPort), address).Page());
        EXPECT_EQ(refused.refusal, CommandRefusal::RuleBroken) << address;
        EXPECT_EQ(refused.Text(), "The local port number is duplicated.") << address;
        EXPECT_FALSE(m_engine->JobInProgress());
        EXPECT_EQ(m_engine->FindByPortName("COM3"), nullptr);
    }
}

TEST_F(EngineTest, AUdpPortOnOneAddressTakesOnlyDatagramsSentToIt) {
    MakeEngine();
    Descriptor peer = UdpOn();
    Descriptor probe = UdpOn();
    // The probe only finds a free UDP number; it is closed so that the port can bind that number.
    const int localPort = LocalPortOf(probe.Fd());
    probe.Close();
    CVSPDataEx* port = Create(Listening(UdpSettings("COM5", LocalPortOf(peer.Fd()), localPort), "127.0.0.1"));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_UDP_OPEN));
    Descriptor application = OpenSerial(LinkPath("COM5"));
    ASSERT_TRUE(WaitForOpened(*port));

    ASSERT_TRUE(SendDatagramTo(peer, "elsewhere", "127.0.0.2", localPort));
    ASSERT_TRUE(SendDatagramTo(peer, "here", "127.0.0.1", localPort));
    EXPECT_EQ(application.Receive(4), "here");
    // Bytes the application writes go back to the peer socket, which the port was given as its
    // host.
    ASSERT_TRUE(application.Send("out"));
    EXPECT_EQ(peer.Receive(3), "out");
}

// Validation only checks the settings. A refused modify must then leave the stored settings, the
// live port and its listener exactly as they were.
TEST_F(EngineTest, ABadListenAddressIsRefusedWithItsTextAndChangesNothing) {
    MakeEngine();
    const int localPort = FreeTcpPort();
    PageSettings settings = Listening(ServerSettings("COM1", localPort), "127.0.0.1");
    CVSPDataEx* port = Create(settings);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));

    const std::string notNumeric =
        "Please enter the listen address as an IPv4 or IPv6 address, or leave it empty "
        "to listen on every address.";
    const std::string notServerType = "The listen address must be an IPv4 address for an IPv4 server and an "
                                      "IPv6 address for an IPv6 server.";
    // Each case holds a listen address and the refusal text it must get. Only plain numeric
    // addresses pass: names, the short form 127.1, spaces, brackets and port suffixes are all
    // refused, even for a client. The family must match the server type, or for UDP the host
    // address.
    const struct {
        PageSettings settings;
        std::string refusal; // empty: taken
    } cases[] = {
        {Listening(settings, "localhost"), notNumeric},
        {Listening(settings, "127.1"), notNumeric},
        {Listening(settings, " 127.0.0.1"), notNumeric},
        {Listening(settings, "[::1]"), notNumeric},
        {Listening(settings, "127.0.0.1:4001"), notNumeric},
        {Listening(settings, "::1"), notServerType},
        {Listening(
             [&] {
                 // A copy of the base turned into an IPv6 server, so the IPv4 listen address
                 // clashes with its family.
                 auto s = settings;
                 s.TcpServerType = ServerFamily::IPv6;
                 return s;
             }(),
             "127.0.0.1"),
         notServerType},
        {Listening(UdpSettings("COM1", 4001, localPort), "::1"),
         "The listen address and the host address must both be IPv4 or both be IPv6."},
        {Listening(ClientSettings("COM1", 4001), "host.example"), notNumeric},
        {Listening(
             [&] {
                 // The same IPv6 server listening on ::1 matches its family and is taken.
                 auto s = settings;
                 s.TcpServerType = ServerFamily::IPv6;
                 return s;
             }(),
             "::1"),
         ""},
        {Listening(UdpSettings("COM1", 4001, localPort), "127.0.0.1"), ""},
    };
    for (const auto& c : cases) {
        // ValidatePort changes nothing. Each case is judged by whether the result is done and by
        // its exact text, which is empty when done.
        const CommandResult result = m_engine->ValidatePort(*c.settings.Page());
        EXPECT_EQ(result.IsDone(), c.refusal.empty()) << c.settings.LocalAddr;
        EXPECT_EQ(result.Text(), c.refusal) << c.settings.LocalAddr;
    }

    // The family clash given through ModifyPort comes back as a broken rule. It reaches no
    // notifier, since the refusal is returned to the caller.
    const CommandResult modified = m_engine->ModifyPort(port->VspId, *Listening(settings, "::1").Page());
    EXPECT_EQ(modified.refusal, CommandRefusal::RuleBroken);
    EXPECT_EQ(modified.Text(), notServerType);
    EXPECT_TRUE(m_notifier.errors.empty());
    CVSPDataBasic stored;
    m_store->ReadPort("COM1", stored);
    EXPECT_EQ(stored.LocalAddr, "127.0.0.1");
    EXPECT_EQ(port->LocalAddr, "127.0.0.1");
    EXPECT_EQ(port->SockState(), VSP_SOCKET_LISTENING);
    // The listener still takes connections on the address it kept.
    EXPECT_TRUE(Connection("127.0.0.1", localPort).IsOpen());
}

class ListenAddressTransferTest : public TransferEngineTest {
protected:
    // Runs the job to its end; its outcome, -1 when it did not end in time.
    int Run(const std::function<void(CPortTransfer::Finished)>& start) {
        // -1 marks an outcome not yet given. The job counts as over only once its callback has run
        // and the engine holds no job, so checks after Run see the finished state. -1 is also what
        // a timeout returns.
        int outcome = -1;
        start([&](CPortTransfer::Outcome done) { outcome = done; });
        if (!WaitFor([&] { return outcome != -1 && !m_engine->JobInProgress(); }, 10000))
            return -1;
        return outcome;
    }

    std::string StoredListenAddress(const std::string& name) {
        CVSPDataBasic stored;
        m_store->ReadPort(name, stored);
        return stored.LocalAddr;
    }
};

// In this CRLF script, Network=1 makes a server; with TcpServerType=1 it takes the IPv6 listen
// address ::1. COM8 has a host address, so it is made as a client that still stores its listen
// address.
TEST_F(ListenAddressTransferTest, TheAddressComesFromAScriptAndSurvivesBackupAndRestore) {
    const int serverPort = FreeTcpPort();
    const std::string script = m_folder.Path().string() + "/ports.ini";
    std::ofstream(script, std::ios::binary)
        << "[COM7]\r\nNetwork=1\r\nTcpServerType=1\r\nLocalPort=" << serverPort
        << "\r\nLocalAddr=::1\r\n[COM8]\r\nNetwork=2\r\nHostAddr=127.0.0.1\r\nLocalAddr=127.0.0.1\r\n";
    ASSERT_EQ(Run([&](auto done) {
                  m_transfer->ImportScript(script, CPortTransfer::ReplaceAnswer::Keep, m_notifier, done);
              }),
              CPortTransfer::Done);
    CVSPDataEx* server = m_engine->FindByPortName("COM7");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->LocalAddr, "::1");
    EXPECT_EQ(StoredListenAddress("COM7"), "::1");
    EXPECT_EQ(StoredListenAddress("COM8"), "127.0.0.1");
    EXPECT_TRUE(WaitForSockState(*server, VSP_SOCKET_LISTENING));

    // Backup, delete every port, then restore. The addresses must come back from the backup file
    // alone, both in the store and on the live port.
    const std::string backup = m_folder.Path().string() + "/ports.vsp";
    ASSERT_EQ(m_transfer->Backup(backup, m_notifier), CPortTransfer::Done);
    ASSERT_TRUE(m_engine->DeletePorts(m_engine->ListedPortNames(), CPortEngine::HeldPorts::Skip));
    ASSERT_TRUE(WaitFor([&] { return m_engine->Rows().RowCount() == 0 && !m_engine->JobInProgress(); }));
    ASSERT_EQ(Run([&](auto done) {
                  m_transfer->Restore(backup, CPortTransfer::ReplaceAnswer::Keep, m_notifier, done);
              }),
              CPortTransfer::Done);
    EXPECT_EQ(StoredListenAddress("COM7"), "::1");
    EXPECT_EQ(StoredListenAddress("COM8"), "127.0.0.1");
    ASSERT_NE(m_engine->FindByPortName("COM8"), nullptr);
    EXPECT_EQ(m_engine->FindByPortName("COM8")->LocalAddr, "127.0.0.1");
}

// One bad address refuses the whole import. The field's own refusal is told first, then the
// section and line, and no port is listed or stored.
TEST_F(ListenAddressTransferTest, AScriptWithABadListenAddressIsRefusedWhole) {
    const std::string script = m_folder.Path().string() + "/ports.ini";
    std::ofstream(script, std::ios::binary) << "[COM7]\r\nNetwork=1\r\nLocalAddr=every\r\n";
    EXPECT_EQ(Run([&](auto done) {
                  m_transfer->ImportScript(script, CPortTransfer::ReplaceAnswer::Keep, m_notifier, done);
              }),
              CPortTransfer::Refused);
    EXPECT_EQ(
        m_notifier.errors,
        (std::vector<std::string>{"Please enter the listen address as an IPv4 or IPv6 address, or leave it "
                                  "empty to listen on every address.",
                                  "[COM7] line 1: Script Error."}));
    EXPECT_EQ(m_engine->Rows().RowCount(), 0);
    EXPECT_EQ(m_store->CountPortKeys(), 0);
}
