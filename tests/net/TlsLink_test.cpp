// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackPeer.h"
#include "StalledNameServer.h"
#include "TcpLink.h"
#include "TlsTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>

using namespace tls_test;

namespace {

std::string Pattern(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(i * 13 + i / 241);
    return text;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class TlsLink : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CertificateFiles::Get().IsValid()); }
    std::filesystem::path Logs() const { return logFolder.Path(); }
    const std::filesystem::path& Files() const { return CertificateFiles::Get().Directory(); }

    // A client port aimed at a server port on loopback, both links up and the handshake finished.
    void Connect(TlsPort& client, TlsPort& server, const std::string& serverAddress = "127.0.0.1") {
        client.data.PeerName = serverAddress;
        client.data.PeerPort = server.data.LocalPort;
        const int connectedBefore = client.sink.Count(LinkEventKind::HandshakeDone);
        ASSERT_TRUE(client.link.CreateSocket());
        ASSERT_TRUE(
            WaitFor([&] { return client.sink.Count(LinkEventKind::HandshakeDone) > connectedBefore; }));
        ASSERT_TRUE(WaitFor([&] { return server.link.GetSSLState() == TlsState::Established; }));
    }

    // The server port goes on serving: a TLS client port named `clientName` that comes next is taken and
    // heard.
    void ExpectTheNextClientServed(TlsPort& server, const std::string& clientName) {
        TlsPort client(PortMode::TcpClient, Logs(), clientName);
        Connect(client, server);
        EXPECT_EQ(client.Send("after"), 5);
        std::string received;
        EXPECT_TRUE(WaitFor([&] {
            received += server.TakeReceived();
            return received == "after";
        }));
    }

    TemporaryDirectory logFolder;
};

// A server port listening on a free loopback port.
void Listen(TlsPort& server) {
    server.data.LocalPort = FreeLoopbackPort();
    ASSERT_TRUE(server.link.CreateSocket());
    ASSERT_EQ(server.data.SockState, VSP_SOCKET_LISTENING);
}

// More than any kernel buffers between two loopback sockets hold: a link that keeps reading takes it all.
constexpr std::size_t FloodBytes = 64u << 20;

// Writes `block` over and over on a connected socket, running the event loop whenever the socket is full,
// until the other side has gone (returns the bytes written then) or FloodBytes were taken.
std::size_t Flood(int descriptor, const std::string& block) {
    std::size_t written = 0;
    WaitFor(
        [&] {
            for (;;) {
                if (written >= FloodBytes)
                    return true;
                const ssize_t n = ::send(descriptor, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    written += static_cast<std::size_t>(n);
                    continue;
                }
                return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
            }
        },
        60000);
    return written;
}

OwnedFd ConnectLoopback(int port) {
    OwnedFd connection(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress("127.0.0.1", port, length);
    ::connect(connection.Fd(), reinterpret_cast<const sockaddr*>(&address), length);
    return connection;
}

// One TLS record of the handshake type carrying `body`.
std::string HandshakeRecord(const std::string& body) {
    const std::size_t length = body.size();
    return std::string{0x16, 0x03, 0x01, static_cast<char>(length >> 8), static_cast<char>(length & 0xff)} +
           body;
}

} // namespace

TEST_F(TlsLink, ClientTalksToAnOpensslServerAndSendsTheServerName) {
    OpenSslPeer server({"s_server", "-accept", "127.0.0.1:0", "-cert", "cert.pem", "-key", "peer-key.pem",
                        "-servername", "localhost", "-cert2", "cert.pem", "-key2", "peer-key.pem"},
                       Files());
    // The server announces its port as "ACCEPT 127.0.0.1:<port>" on a line of its own.
    const std::string announced = "ACCEPT 127.0.0.1:";
    const auto announcement = [&] { return server.Output().find(announced); };
    ASSERT_TRUE(WaitFor(
        [&] {
            return announcement() != std::string::npos &&
                   server.Output().find('\n', announcement()) != std::string::npos;
        },
        10000));
    const int serverPort = std::stoi(server.Output().substr(announcement() + announced.size()));

    TlsPort port(PortMode::TcpClient, Logs(), "COM1");
    port.data.PeerName = "localhost";
    port.data.PeerPort = serverPort;
    ASSERT_TRUE(port.link.CreateSocket());
    EXPECT_EQ(port.data.SockState, VSP_SOCKET_CONNECTING);
    EXPECT_EQ(port.Send("early"), 0);
    ASSERT_TRUE(WaitFor([&] { return port.sink.Count(LinkEventKind::HandshakeDone) == 1; }, 10000));
    EXPECT_EQ(port.sink.Count(LinkEventKind::TlsStarted), 1);
    EXPECT_EQ(port.link.GetSSLState(), TlsState::Established);
    EXPECT_EQ(port.data.SockState, VSP_SOCKET_CONNECTED);
    EXPECT_TRUE(WaitFor([&] { return server.OutputContains("Hostname in TLS extension: \"localhost\""); }))
        << server.Output();

    EXPECT_EQ(port.Send("to-server\n"), 10);
    EXPECT_TRUE(WaitFor([&] { return server.OutputContains("to-server"); }));
    server.Write("from-server\n");
    std::string received;
    EXPECT_TRUE(WaitFor([&] {
        received += port.TakeReceived();
        return received == "from-server\n";
    })) << received;
    EXPECT_EQ(port.data.Side().counters.netReceived, 12u);
    EXPECT_GT(port.sink.ReadyCount(), 0);
    // Session tickets after the handshake must not report the connection a second time.
    EXPECT_EQ(port.sink.Count(LinkEventKind::HandshakeDone), 1);
    EXPECT_EQ(port.link.GetSSLState(), TlsState::Established);
    const std::string log = port.SystemLog();
    EXPECT_TRUE(Contains(log, "apps_ssl_info_callback : SSL_connect : ")) << log;
    EXPECT_TRUE(Contains(log, "apps_ssl_info_callback : SSL Handshake finished.\r\n")) << log;
}

TEST_F(TlsLink, ServerAcceptsAnOpensslClient) {
    ScopedWorkingDirectory inFiles(Files());
    TlsPort port(PortMode::TcpServer, Logs(), "COM2");
    Listen(port);
    OpenSslPeer client({"s_client", "-connect", QString("127.0.0.1:%1").arg(port.data.LocalPort), "-quiet"},
                       Files());
    ASSERT_TRUE(WaitFor([&] { return port.sink.Count(LinkEventKind::HandshakeDone) == 1; }, 10000))
        << client.Output();
    EXPECT_EQ(port.sink.Count(LinkEventKind::TlsStarted), 1);
    EXPECT_EQ(port.data.SockState, VSP_SOCKET_CONNECTED);
    EXPECT_EQ(port.data.Side().remoteAddress.rfind("127.0.0.1:", 0), 0u) << port.data.Side().remoteAddress;

    client.Write("to-port\n");
    std::string received;
    EXPECT_TRUE(WaitFor([&] {
        received += port.TakeReceived();
        return received == "to-port\n";
    })) << received;
    EXPECT_EQ(port.Send("to-client\n"), 10);
    EXPECT_TRUE(WaitFor([&] { return client.OutputContains("to-client"); })) << client.Output();

    const std::string log = port.SystemLog();
    EXPECT_TRUE(Contains(log, "apps_ssl_info_callback : SSL_accept : ")) << log;
    EXPECT_FALSE(Contains(log, "Can't read")) << log;
    // 1024-bit parameters are below the library's default security level: refused, and the handshake
    // above went on with elliptic-curve key exchange.
    EXPECT_TRUE(Contains(log, "Couldn't set DH parameters\r\n")) << log;
}

TEST_F(TlsLink, ServerWithoutCertificateFilesListensAndAcceptsButTheHandshakeFails) {
    TemporaryDirectory empty;
    ScopedWorkingDirectory nowhere(empty.Path().string());
    TlsPort server(PortMode::TcpServer, Logs(), "COM3");
    TlsPort client(PortMode::TcpClient, Logs(), "COM4");
    Listen(server);
    client.data.PeerName = "127.0.0.1";
    client.data.PeerPort = server.data.LocalPort;
    ASSERT_TRUE(client.link.CreateSocket());

    // A failed handshake closes the connection on both sides.
    EXPECT_TRUE(WaitFor([&] { return client.sink.Count(LinkEventKind::Closed) == 1; }));
    EXPECT_TRUE(WaitFor([&] { return server.sink.Count(LinkEventKind::Closed) == 1; }));
    EXPECT_EQ(client.link.GetSSLState(), TlsState::Idle);
    EXPECT_EQ(server.link.GetSSLState(), TlsState::Idle);
    EXPECT_EQ(server.data.SockState, VSP_SOCKET_LISTENING);
    EXPECT_EQ(server.sink.Count(LinkEventKind::TlsStarted), 1);
    EXPECT_EQ(server.sink.Count(LinkEventKind::HandshakeDone), 0);
    EXPECT_EQ(client.sink.Count(LinkEventKind::HandshakeDone), 0);
    EXPECT_EQ(client.Send("refused"), 0);

    const std::string serverLog = server.SystemLog();
    for (const char* line : {"Couldn't open DH file\r\n", "Can't read certificate file\r\n",
                             "Can't read key file\r\n", "Can't read CA list\r\n"})
        EXPECT_TRUE(Contains(serverLog, line)) << line;
    const std::string clientLog = client.SystemLog();
    EXPECT_TRUE(Contains(clientLog, "SSL3 alert ")) << clientLog;
    EXPECT_TRUE(Contains(clientLog, "apps_ssl_info_callback : SSL_connect : error in ") ||
                Contains(clientLog, "apps_ssl_info_callback : SSL_connect : failed in "))
        << clientLog;
    EXPECT_TRUE(Contains(clientLog, "[SSL] SSL handshake failed; the connection is closed.\r\n"))
        << clientLog;
}

// A peer that takes the TCP connection and never answers the handshake: the link stays in its handshake,
// refuses data, and can be reset to idle.
TEST_F(TlsLink, DataIsRefusedUntilTheHandshakeHasFinished) {
    // A server that takes nobody off its listen queue: the connect succeeds, the handshake never ends.
    const LoopbackPeer silent = LoopbackPeer::Bound("127.0.0.1", SOCK_STREAM);
    TlsPort port(PortMode::TcpClient, Logs(), "COM6");

    port.data.PeerName = "127.0.0.1";
    port.data.PeerPort = silent.LocalPort();
    ASSERT_TRUE(port.link.CreateSocket());
    EXPECT_EQ(port.Send("early"), 0);
    ASSERT_TRUE(WaitFor([&] { return port.sink.Count(LinkEventKind::TlsStarted) == 1; }));
    EXPECT_EQ(port.data.SockState, VSP_SOCKET_SSL_HANDSHAKE);
    EXPECT_NE(port.data.Side().sslStartTick, 0u);
    const TlsState state = port.link.GetSSLState();
    EXPECT_TRUE(state == TlsState::HandshakeStarted || state == TlsState::HandshakeRunning)
        << static_cast<int>(state);
    EXPECT_EQ(port.Send("early"), 0);

    port.link.ResetToIdle();
    EXPECT_EQ(port.link.GetSSLState(), TlsState::Idle);
    EXPECT_FALSE(port.link.IsWriteBlocked());
}

// A TLS link tells its state at once and its events once the socket operation that caused them is over.
TEST_F(TlsLink, EventsAreToldAfterTheOperationsThatCausedThem) {
    ScopedWorkingDirectory inFiles(Files());
    TlsPort server(PortMode::TcpServer, Logs(), "COM7");
    TlsPort client(PortMode::TcpClient, Logs(), "COM8");
    Listen(server);
    Connect(client, server);
    server.link.CloseSocket();
    ASSERT_TRUE(WaitFor([&] { return client.sink.Count(LinkEventKind::Closed) == 1; }));
    client.data.PeerPort = FreeLoopbackPort();
    client.link.CreateSocket();
    ASSERT_TRUE(WaitFor([&] { return client.sink.Count(LinkEventKind::Failed) == 1; }));

    for (const TlsPort* port : {&server, &client}) {
        EXPECT_EQ(port->sink.Count(LinkEventKind::TlsStarted), 1);
        EXPECT_EQ(port->sink.Count(LinkEventKind::HandshakeDone), 1);
        EXPECT_TRUE(port->sink.toldInside.empty()) << static_cast<int>(port->sink.toldInside.front());
    }
    EXPECT_EQ(client.data.SockState, VSP_SOCKET_ERROR);
    EXPECT_EQ(client.data.Side().lastSockError, ECONNREFUSED);
}

TEST_F(TlsLink, DecryptedDataReachesThePortInPiecesOfAtMost2048Bytes) {
    ScopedWorkingDirectory inFiles(Files());
    TlsPort server(PortMode::TcpServer, Logs(), "COM7");
    TlsPort client(PortMode::TcpClient, Logs(), "COM8");
    Listen(server);
    Connect(client, server);

    const std::string data = Pattern(4096);
    EXPECT_EQ(client.link.SendData(reinterpret_cast<const unsigned char*>(data.data()), 4096), 4096);
    ASSERT_TRUE(WaitFor([&] { return server.data.Side().NetToPortQueued() == 4096; }));
    std::string received;
    while (!server.data.Side().netToPortQueue.IsEmpty()) {
        const auto chunk = server.data.Side().netToPortQueue.TakeHead();
        EXPECT_LE(chunk.size(), 2048u);
        received.append(chunk.begin(), chunk.end());
    }
    EXPECT_EQ(received, data);
    EXPECT_EQ(server.Send("back"), 4);
    std::string answer;
    EXPECT_TRUE(WaitFor([&] {
        answer += client.TakeReceived();
        return answer == "back";
    }));
}

TEST_F(TlsLink, ServerOnIpv6) {
    ScopedWorkingDirectory inFiles(Files());
    TlsPort server(PortMode::TcpServer, Logs(), "COM13");
    TlsPort client(PortMode::TcpClient, Logs(), "COM14");
    server.data.TcpServerType = ServerFamily::IPv6;
    Listen(server);
    Connect(client, server, "::1");
    EXPECT_EQ(server.data.Side().remoteAddress.rfind("[::1]:", 0), 0u) << server.data.Side().remoteAddress;
    EXPECT_EQ(client.Send("six"), 3);
    std::string received;
    EXPECT_TRUE(WaitFor([&] {
        received += server.TakeReceived();
        return received == "six";
    }));
}

TEST_F(TlsLink, ASecondClientWaitsUntilTheFirstHasGone) {
    ScopedWorkingDirectory inFiles(Files());
    TlsPort server(PortMode::TcpServer, Logs(), "COM9");
    TlsPort first(PortMode::TcpClient, Logs(), "COM10");
    TlsPort second(PortMode::TcpClient, Logs(), "COM11");
    Listen(server);
    Connect(first, server);

    second.data.PeerName = "127.0.0.1";
    second.data.PeerPort = server.data.LocalPort;
    ASSERT_TRUE(second.link.CreateSocket());
    ASSERT_TRUE(WaitFor([&] { return second.sink.Count(LinkEventKind::TlsStarted) == 1; }));
    // A round trip on the first connection shows the server busy with its events meanwhile.
    EXPECT_EQ(first.Send("ping"), 4);
    std::string received;
    ASSERT_TRUE(WaitFor([&] {
        received += server.TakeReceived();
        return received == "ping";
    }));
    EXPECT_NE(second.link.GetSSLState(), TlsState::Established);
    EXPECT_EQ(server.sink.Count(LinkEventKind::TlsStarted), 1);

    first.link.CloseSocket();
    ASSERT_TRUE(WaitFor([&] { return second.sink.Count(LinkEventKind::HandshakeDone) == 1; }));
    EXPECT_EQ(server.sink.Count(LinkEventKind::Closed), 1);
    EXPECT_EQ(server.sink.Count(LinkEventKind::TlsStarted), 2);
    EXPECT_EQ(second.Send("hello"), 5);
    received.clear();
    EXPECT_TRUE(WaitFor([&] {
        received += server.TakeReceived();
        return received == "hello";
    }));
}

// The stream under a TLS connection, as the link that stacks TLS on it hears it.
class CiphertextStream : public TcpLink::Stream {
public:
    explicit CiphertextStream(CLinkReports& reports) : m_reports(reports) {}
    void Connected() override {}
    void Accepted(const std::string&) override { accepted = true; }
    void BytesWaiting() override {}
    void SendResumed() override { m_reports.Ready(); }
    void SendFailed(int) override {}

    bool accepted = false;

private:
    CLinkReports& m_reports;
};

// Ciphertext keeps coming while the platform takes nothing: it waits behind the blocked bytes, past the
// buffer's first size, and goes out whole and in order once the peer reads.
TEST_F(TlsLink, CiphertextWaitsInOrderWhileTheSocketIsBlocked) {
    TlsPort owner(PortMode::TcpServer, Logs(), "COM12");
    owner.data.LocalPort = FreeLoopbackPort();
    CLinkReports reports(owner.data);
    reports.SetSinks(&owner.sink, &owner.sink);
    CiphertextStream stream(reports);
    TcpLink link(owner.data, reports, stream, TcpLink::Newcomer::Waits);
    ASSERT_TRUE(link.OpenServer());
    OwnedFd peer = ConnectLoopback(owner.data.LocalPort);
    ASSERT_TRUE(WaitFor([&] { return stream.accepted; }));

    // The platform takes pieces until the peer, which reads nothing yet, has no room left; then more comes.
    const std::string block = Pattern(4096);
    std::string data;
    const auto send = [&] {
        ASSERT_EQ(link.Send(reinterpret_cast<const unsigned char*>(block.data()), 4096), 4096);
        data += block;
    };
    while (!link.IsWriteBlocked() && data.size() < FloodBytes)
        send();
    for (std::size_t offset = 0; offset < 5 * SendBuffer::InitialCapacity; offset += 4096)
        send();
    EXPECT_TRUE(link.IsWriteBlocked());
    EXPECT_GT(link.UnsentLength(), static_cast<int>(SendBuffer::InitialCapacity));

    std::string received;
    EXPECT_TRUE(WaitFor([&] {
        char buffer[65536];
        ssize_t count;
        while ((count = ::recv(peer.Fd(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            received.append(buffer, static_cast<std::size_t>(count));
        return received.size() == data.size() && !link.IsWriteBlocked();
    }));
    EXPECT_TRUE(received == data);
    EXPECT_EQ(link.UnsentLength(), 0);
    EXPECT_GT(owner.sink.ReadyCount(), 0);
}

// A client that speaks no TLS and streams bytes: the server port's handshake fails on the first of them,
// and the connection is closed at once instead of every further byte being read and kept.
TEST_F(TlsLink, ServerClosesAClientThatStreamsBytesWithoutTls) {
    ScopedWorkingDirectory inFiles(Files());
    TlsPort server(PortMode::TcpServer, Logs(), "COM15");
    Listen(server);
    OwnedFd plain = ConnectLoopback(server.data.LocalPort);
    ASSERT_TRUE(WaitFor([&] { return server.sink.Count(LinkEventKind::TlsStarted) == 1; }));

    EXPECT_LT(Flood(plain.Fd(), std::string(65536, 'x')), FloodBytes);
    EXPECT_TRUE(WaitFor([&] { return server.sink.Count(LinkEventKind::Closed) == 1; }));
    EXPECT_EQ(server.link.GetSSLState(), TlsState::Idle);
    EXPECT_EQ(server.data.SockState, VSP_SOCKET_LISTENING);
    EXPECT_TRUE(Contains(server.SystemLog(), "[SSL] SSL handshake failed; the connection is closed.\r\n"))
        << server.SystemLog();

    ExpectTheNextClientServed(server, "COM16");
}

// A client port whose peer is a plain converter that streams bytes: the same on the client side.
TEST_F(TlsLink, ClientClosesAPeerThatStreamsBytesWithoutTls) {
    OwnedFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress("127.0.0.1", 0, length);
    ASSERT_EQ(::bind(listener.Fd(), reinterpret_cast<const sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener.Fd(), 1), 0);
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(listener.Fd(), reinterpret_cast<sockaddr*>(&bound), &boundLength);

    TlsPort client(PortMode::TcpClient, Logs(), "COM17");
    client.data.PeerName = "127.0.0.1";
    client.data.PeerPort = ntohs(bound.sin_port);
    ASSERT_TRUE(client.link.CreateSocket());
    OwnedFd converter;
    ASSERT_TRUE(WaitFor([&] {
        converter = OwnedFd(::accept4(listener.Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        return converter.IsOpen();
    }));

    EXPECT_LT(Flood(converter.Fd(), std::string(65536, 'x')), FloodBytes);
    EXPECT_TRUE(WaitFor([&] { return client.sink.Count(LinkEventKind::Closed) == 1; }));
    EXPECT_EQ(client.link.GetSSLState(), TlsState::Idle);
    EXPECT_EQ(client.sink.Count(LinkEventKind::HandshakeDone), 0);
}

// Handshake records that the library would keep collecting, as the start of one message larger than any
// honest handshake sends: the link stops taking them at its bound and closes, with no failure from the
// library to wait for.
TEST_F(TlsLink, HandshakeTakesInNoMoreThanItsBound) {
    ScopedWorkingDirectory inFiles(Files());
    TlsPort server(PortMode::TcpServer, Logs(), "COM18");
    Listen(server);
    OwnedFd peer = ConnectLoopback(server.data.LocalPort);
    ASSERT_TRUE(WaitFor([&] { return server.sink.Count(LinkEventKind::TlsStarted) == 1; }));

    // A client hello announced at 130000 bytes (within what the library allows for one), sent in full
    // records up to a little past the bound.
    const std::size_t announced = 130000;
    std::string records = HandshakeRecord(std::string{0x01, static_cast<char>(announced >> 16),
                                                      static_cast<char>((announced >> 8) & 0xff),
                                                      static_cast<char>(announced & 0xff)} +
                                          std::string(16380, '\0'));
    while (records.size() <= static_cast<std::size_t>(TlsLayer::HandshakeInputLimit))
        records += HandshakeRecord(std::string(16384, '\0'));
    ASSERT_LT(records.size(), announced);
    std::size_t sent = 0;
    WaitFor([&] {
        const ssize_t n = ::send(peer.Fd(), records.data() + sent, records.size() - sent, MSG_NOSIGNAL);
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
        return sent == records.size() || (n < 0 && errno != EAGAIN);
    });

    EXPECT_TRUE(WaitFor([&] { return server.sink.Count(LinkEventKind::Closed) == 1; }, 10000));
    EXPECT_TRUE(Contains(server.SystemLog(), "[SSL] The peer sent more than a handshake takes.\r\n"))
        << server.SystemLog();
    EXPECT_EQ(server.data.SockState, VSP_SOCKET_LISTENING);
}

// A scanner that resets the connection just after its handshake: the reset is seen as the client's close
// and the next client is served.
TEST_F(TlsLink, ServerServesTheNextClientAfterAScannerResetsJustAfterItsHandshake) {
    ScopedWorkingDirectory inFiles(Files());
    TlsPort server(PortMode::TcpServer, Logs(), "COM21");
    Listen(server);
    ASSERT_TRUE(HandshakeThenReset(server.data.LocalPort));
    ASSERT_TRUE(WaitFor([&] { return server.sink.Count(LinkEventKind::Closed) == 1; }));
    EXPECT_EQ(server.data.SockState, VSP_SOCKET_LISTENING);

    ExpectTheNextClientServed(server, "COM22");
}

// A TLS client looks its peer up off the event loop too; a close gives the lookup up.
TEST_F(TlsLink, ClientCloseGivesUpALookupInFlight) {
    ScopedWorkingDirectory inFiles(Files());
    StalledNameServer names("stalled.test");
    TlsPort server(PortMode::TcpServer, Logs(), "COM19");
    TlsPort client(PortMode::TcpClient, Logs(), "COM20");
    Listen(server);
    client.data.PeerName = "stalled.test";
    client.data.PeerPort = server.data.LocalPort;
    ASSERT_TRUE(client.link.CreateSocket());
    EXPECT_EQ(client.data.SockState, VSP_SOCKET_CONNECTING);
    ASSERT_TRUE(WaitFor([&] { return names.Asked() == 1; }));
    EXPECT_TRUE(client.link.IsResolving());

    client.link.CloseSocket();
    EXPECT_FALSE(client.link.IsResolving());
    names.Answer("127.0.0.1");
    EXPECT_FALSE(WaitFor([&] { return server.sink.Count(LinkEventKind::TlsStarted) > 0; }, 1500));

    ASSERT_TRUE(client.link.CreateSocket());
    EXPECT_TRUE(WaitFor([&] { return client.sink.Count(LinkEventKind::HandshakeDone) == 1; }));
    EXPECT_EQ(client.link.GetSSLState(), TlsState::Established);
}

// A client that checks its server connects only to one whose certificate its trust signed for the name
// (or address) it expects, and says why it refused one; a client that checks nothing takes any server.
TEST_F(TlsLink, AClientThatVerifiesItsServerConnectsOnlyToTheOneItsTrustNames) {
    const CaSignedFiles& ca = CaSignedFiles::Get();
    ASSERT_TRUE(ca.IsValid());
    OpenSslPeer server(
        {"s_server", "-accept", "127.0.0.1:0", "-cert", "server-cert.pem", "-key", "server-key.pem"},
        ca.Directory());
    const int serverPort = AnnouncedPort(server);
    ASSERT_NE(serverPort, 0) << server.Output();
    const std::string writableCa = (Logs() / "writable-ca.pem").string();
    std::filesystem::copy_file(ca.File("ca.pem"), writableCa);
    std::filesystem::permissions(writableCa, std::filesystem::perms(0664));

    struct Case {
        const char* what;
        std::string trust;
        const char* name;
        const char* refusal; // nullptr: the handshake finishes
    };
    const Case cases[] = {
        {"the authority, and the name given", ca.File("ca.pem"), "converter.test", nullptr},
        {"the authority, and the host's address", ca.File("ca.pem"), "", nullptr},
        {"a name the certificate does not carry", ca.File("ca.pem"), "other.test", "hostname mismatch"},
        {"an authority that signed nothing of the server's", ca.File("other-ca.pem"), "converter.test",
         "unable to get local issuer certificate"},
        {"the system's trust store", SystemTrustStore, "converter.test",
         "unable to get local issuer certificate"},
        {"a CA file other users may change", writableCa, "converter.test",
         "which lets other users change it"},
        {"no check at all", "", "other.test", nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TlsPort port(PortMode::TcpClient, Logs(), "COM1");
        port.data.PeerName = "127.0.0.1";
        port.data.PeerPort = static_cast<uint16_t>(serverPort);
        port.data.TlsTrust = test.trust;
        port.data.TlsServerName = test.name;
        ASSERT_TRUE(port.link.CreateSocket());
        ASSERT_TRUE(WaitFor(
            [&] {
                return port.sink.Count(LinkEventKind::HandshakeDone) +
                           port.sink.Count(LinkEventKind::Closed) >
                       0;
            },
            10000));
        if (test.refusal == nullptr) {
            EXPECT_EQ(port.sink.Count(LinkEventKind::HandshakeDone), 1);
            EXPECT_EQ(port.data.Side().tlsServerRefused, "");
            continue;
        }
        EXPECT_EQ(port.sink.Count(LinkEventKind::HandshakeDone), 0);
        EXPECT_NE(port.link.GetSSLState(), TlsState::Established);
        EXPECT_TRUE(Contains(port.data.Side().tlsServerRefused, test.refusal))
            << port.data.Side().tlsServerRefused;
        EXPECT_TRUE(Contains(port.SystemLog(), "[SSL] The server's certificate is refused: "))
            << port.SystemLog();
    }
}
