// SPDX-License-Identifier: GPL-3.0-or-later
#include "../net/TlsTestSupport.h"
#include "EngineFixture.h"

#include "CPortListModel.h"
#include "TlsPortLink.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>

// TLS ports at work in the engine: real pseudo-terminals, openssl peers and loopback sockets.

using namespace tls_test;

namespace {

// True when part occurs anywhere in text; an empty part always counts as found, because find of an
// empty string returns 0.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Counts overlapping matches too, since each search resumes one character after the previous match
// rather than after its end: "aaa" holds "aa" twice. None of the log lines counted here can
// overlap themselves, so the result is the number of such lines.
std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A TLS server the test drives by hand on an accepted loopback connection, so that the test decides when
// the handshake may go on.
class HandDrivenTlsServer {
public:
    // Takes ownership of an already accepted loopback descriptor and sets up a server-side SSL
    // object on it. It uses the same certificate and key file names as the openssl s_server peers.
    // No byte moves until Handshake is called, so a test can write to the port while the port's
    // handshake is still pending.
    HandDrivenTlsServer(Descriptor connection, const std::filesystem::path& files)
        : m_connection(std::move(connection)), m_context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
        SSL_CTX_use_certificate_file(m_context.get(), (files / "cert.pem").c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(m_context.get(), (files / "peer-key.pem").c_str(), SSL_FILETYPE_PEM);
        m_ssl.reset(SSL_new(m_context.get()));
        SSL_set_fd(m_ssl.get(), m_connection.Fd());
        // Accept state makes SSL_do_handshake run the server side of the handshake.
        SSL_set_accept_state(m_ssl.get());
    }

    // Returns true once SSL_do_handshake reports 1. Any other result makes the predicate false, so
    // WaitFor asks again. For errors other than want-read and want-write, the comma expression
    // first empties OpenSSL's error queue, because SSL_get_error reads that queue and a leftover
    // entry would mislead the next call. The result is false only when WaitFor gives up.
    bool Handshake() {
        return WaitFor([&] {
            const int result = SSL_do_handshake(m_ssl.get());
            if (result == 1)
                return true;
            const int error = SSL_get_error(m_ssl.get(), result);
            return error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE &&
                   (ERR_clear_error(), false);
        });
    }
    // Appends every record SSL_read yields on each poll until at least count bytes have arrived.
    // The string can hold more than count if the peer sent more. On a timeout it holds whatever
    // came, so the caller's comparison shows the shortfall.
    std::string Receive(std::size_t count) {
        std::string received;
        WaitFor([&] {
            char buffer[4096];
            for (int n; (n = SSL_read(m_ssl.get(), buffer, sizeof buffer)) > 0;)
                received.append(buffer, static_cast<std::size_t>(n));
            return received.size() >= count;
        });
        return received;
    }

private:
    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };
    // Members are destroyed in reverse order: the SSL object first, then its context, and the
    // descriptor is closed last, after nothing refers to it.
    Descriptor m_connection;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> m_context;
    std::unique_ptr<SSL, SslFree> m_ssl;
};

// Each test gets a fresh engine only after the shared certificate files are known to be valid. A
// fatal assertion in SetUp keeps gtest from running the test body.
class TlsPortTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(CertificateFiles::Get().IsValid());
        MakeEngine();
    }
    const std::filesystem::path& Files() const { return CertificateFiles::Get().Directory(); }

    // A TLS port created as the Create page does, its system log written from the start.
    CVSPDataEx* CreateTls(PageSettings settings) {
        // Ports made here always use TLS and write a system log, so every test can read the
        // handshake and retry lines back.
        settings.SSLUse = true;
        settings.LogSystem = true;
        return Create(settings);
    }
    // Rereads the whole file on each call, so counts taken from it cover every line written since
    // the port was created.
    std::string SystemLog(CVSPDataEx& port) const { return ReadWholeFile(port.PortLog().SystemLogPath()); }

    static QString Loopback(int port) { return QString("127.0.0.1:%1").arg(port); }
};

// An openssl server on a given loopback port; true once it listens.
bool WaitListening(OpenSslPeer& server) {
    // openssl s_server prints ACCEPT once it listens; the test waits up to 10 s for that before
    // pointing a port at it.
    return WaitFor([&] { return server.OutputContains("ACCEPT"); }, 10000);
}

// The certificate and key are relative names, resolved in the directory the peer is started in;
// every call here passes Files() for it.
QStringList OpensslServerArguments(int port) {
    return {"s_server", "-accept",     QString("127.0.0.1:%1").arg(port), "-cert", "cert.pem",
            "-key",     "peer-key.pem"};
}

// With -quiet, s_client keeps session details out of its output, so OutputContains mostly sees the
// bytes the server sent.
QStringList OpensslClientArguments(int port) {
    return {"s_client", "-connect", QString("127.0.0.1:%1").arg(port), "-quiet"};
}

} // namespace

// A client TLS port connects to a real openssl server and carries traffic between the server and
// the pseudo-terminal the application opens.
TEST_F(TlsPortTest, ClientPortCarriesBytesBothWaysWithAnOpensslServer) {
    const int serverPort = FreeTcpPort();
    OpenSslPeer server(OpensslServerArguments(serverPort), Files());
    ASSERT_TRUE(WaitListening(server)) << server.Output();

    CVSPDataEx* port = CreateTls(ClientSettings("COM3", serverPort));
    ASSERT_NE(port, nullptr);
    // Opens the application's end of the link named after the port; WaitForOpened then confirms
    // that the port noticed it.
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(application.IsOpen());
    ASSERT_TRUE(WaitForOpened(*port));
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED, 10000)) << server.Output();
    EXPECT_EQ(port->SslSocket().GetSSLState(), TlsState::Established);
    // Connected client rows read "[SSL:Connected] " followed by the server address.
    const std::string connectedRow = "[SSL:Connected] " + Loopback(serverPort).toStdString();
    EXPECT_TRUE(WaitFor([&] { return RowText(*port, CPortListModel::LinkColumn) == connectedRow; }))
        << RowText(*port, CPortListModel::LinkColumn);

    ASSERT_TRUE(application.Send("to-server\n"));
    EXPECT_TRUE(WaitFor([&] { return server.OutputContains("to-server"); })) << server.Output();
    server.Write("from-server\n");
    EXPECT_EQ(application.Receive(12), "from-server\n");
    // The counters count payload bytes: "to-server\n" is 10 bytes sent and "from-server\n" is 12
    // bytes received.
    EXPECT_EQ(port->Side().counters.netSent, 10u);
    EXPECT_EQ(port->Side().counters.netReceived, 12u);

    const std::string log = SystemLog(*port);
    EXPECT_TRUE(Contains(log, "A TCP/IP connection is established. Start SSL.\r\n")) << log;
    EXPECT_TRUE(Contains(log, "apps_ssl_info_callback : SSL Handshake finished.\r\n")) << log;
    // The plain message must appear exactly once. The "Start SSL." line does not match this
    // pattern, because " Start" follows the full stop there instead of CR LF.
    EXPECT_EQ(CountOf(log, "A TCP/IP connection is established.\r\n"), 1u) << log;
}

TEST_F(TlsPortTest, ServerPortCarriesBytesBothWaysWithAnOpensslClient) {
    // Server ports read their certificate files by relative name, so the working directory is set
    // to the certificate folder. The test with an empty folder shows what happens otherwise.
    ScopedWorkingDirectory inFiles(Files());
    const int localPort = FreeTcpPort();
    CVSPDataEx* port = CreateTls(ServerSettings("COM4", localPort));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));
    // A listening row shows only the local port number, with no address.
    EXPECT_EQ(RowText(*port, CPortListModel::LinkColumn), "[SSL:Listening] " + std::to_string(localPort));
    Descriptor application = OpenSerial(LinkPath("COM4"));
    ASSERT_TRUE(WaitForOpened(*port));

    // The client is held in a unique_ptr so the test can end it midway by resetting it.
    auto client = std::make_unique<OpenSslPeer>(OpensslClientArguments(localPort), Files());
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED, 10000)) << client->Output();
    EXPECT_TRUE(WaitFor([&] {
        // rfind at position 0 tests for a prefix; the client's own port is chosen by the system
        // and cannot be known ahead.
        return RowText(*port, CPortListModel::LinkColumn).rfind("[SSL:Connected] 127.0.0.1:", 0) == 0u;
    })) << RowText(*port, CPortListModel::LinkColumn);

    client->Write("to-port\n");
    EXPECT_EQ(application.Receive(8), "to-port\n");
    ASSERT_TRUE(application.Send("to-client\n"));
    EXPECT_TRUE(WaitFor([&] { return client->OutputContains("to-client\n"); })) << client->Output();
    // With the certificate folder as working directory, none of the "Can't read" file errors
    // appear.
    EXPECT_FALSE(Contains(SystemLog(*port), "Can't read"));

    // The client leaves: the port listens again.
    client.reset();
    // Once the client is gone, the same port accepts again instead of closing.
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));
}

// With an empty working directory the server port still listens and accepts, but every handshake
// fails. Two attempts in a row show that it returns to listening after each failure.
TEST_F(TlsPortTest, ServerPortWithoutCertificateFilesListensAcceptsAndLogsWhyTheHandshakeFails) {
    TemporaryDirectory empty;
    ScopedWorkingDirectory nowhere(empty.Path().string());
    const int localPort = FreeTcpPort();
    CVSPDataEx* port = CreateTls(ServerSettings("COM5", localPort));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));

    for (int attempt = 1; attempt <= 2; ++attempt) {
        OpenSslPeer client(OpensslClientArguments(localPort), Files());
        // The client must exit on its own with a failing exit code, because the port cannot finish
        // a handshake.
        ASSERT_TRUE(WaitFor([&] { return client.HasExited(); }, 10000)) << client.Output();
        EXPECT_NE(client.ExitCode(), 0) << client.Output();
        EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING)) << attempt;
    }
    const std::string log = SystemLog(*port);
    // One "Start SSL." line per accepted attempt, so exactly two.
    EXPECT_EQ(CountOf(log, "A TCP/IP connection is established. Start SSL.\r\n"), 2u) << log;
    // Each missing file is reported at least once per attempt, hence at least twice each.
    for (const char* line : {"Couldn't open DH file\r\n", "Can't read certificate file\r\n",
                             "Can't read key file\r\n", "Can't read CA list\r\n"})
        EXPECT_GE(CountOf(log, line), 2u) << line << log;
    // Either wording of the info callback for a failed accept is accepted.
    EXPECT_TRUE(Contains(log, "apps_ssl_info_callback : SSL_accept : error in ") ||
                Contains(log, "apps_ssl_info_callback : SSL_accept : failed in "))
        << log;
    EXPECT_FALSE(Contains(log, "SSL Handshake finished.")) << log;
}

// The peer takes the TCP connection and never says a word: the supervision restarts the port between 10
// and 15 seconds after the handshake began, and the peer sees a new connection.
// With the real limit of 10 s the restart comes between 10 and 15 s after the start; a short limit shows the
// same rule without the wait: never before the limit, and before the next supervision pass after it.
TEST_F(TlsPortTest, HandshakeThatNeverEndsIsRestartedJustAfterItsLimit) {
    // A short limit keeps the test quick, and the bounds below scale with it. With 300 ms, the
    // restart must come between 300 ms and 300 ms plus one supervision period after the start
    // tick.
    constexpr unsigned LimitMs = 300;
    // A listening socket that accepts but never speaks TLS, so the handshake can end only by
    // timing out.
    Descriptor silent = ListenOn();
    // The limit is set before Start, so every pass after Start uses it. This test lets the engine
    // run its own passes, while most other tests call SupervisionTick by hand.
    m_engine->Supervisor().SetHandshakeLimit(LimitMs);
    m_engine->Start();
    CVSPDataEx* port = CreateTls(ClientSettings("COM6", LocalPortOf(silent.Fd())));
    ASSERT_NE(port, nullptr);
    Descriptor first = AcceptFrom(silent);
    ASSERT_TRUE(first.IsOpen());
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_SSL_HANDSHAKE));
    // The tick recorded when the handshake began; a nonzero value shows that it was recorded.
    const uint32_t startTick = port->Side().sslStartTick;
    ASSERT_NE(startTick, 0u);

    // The second accept is the restarted port reconnecting. The wait covers the limit, one
    // supervision period and 2 s of slack.
    Descriptor second = AcceptFrom(silent, LimitMs + CPortEngine::SupervisionPeriodMs + 2000);
    // Unsigned 32-bit subtraction still gives the right elapsed time if the tick counter wraps
    // between the two readings.
    const uint32_t seenAfter = TlsPortLink::TickNow() - startTick;
    ASSERT_TRUE(second.IsOpen());
    EXPECT_GE(seenAfter, LimitMs);
    EXPECT_LE(seenAfter, LimitMs + CPortEngine::SupervisionPeriodMs);
    // The restart closes the stalled first connection.
    EXPECT_TRUE(first.WaitClosed());
    const std::string log = SystemLog(*port);
    EXPECT_EQ(CountOf(log, "[SSL] SSL handshake timeout.\r\n"), 1u) << log;
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_SSL_HANDSHAKE));
    // A new handshake is under way with a fresh start tick.
    EXPECT_NE(port->Side().sslStartTick, startTick);
}

// A refused client port stays closed between passes. Each manual pass makes one new attempt and
// logs it once, until a server appears.
TEST_F(TlsPortTest, RefusedClientPortRetriesOnEverySupervisionPassUntilTheServerComesUp) {
    const int serverPort = FreeTcpPort();
    CVSPDataEx* port = CreateTls(ClientSettings("COM7", serverPort));
    ASSERT_NE(port, nullptr);
    // Nothing listens on the free port yet, so the first connect is refused.
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CLOSED));
    EXPECT_EQ(port->Side().lastSockError, ECONNREFUSED);

    // Still refused, so the port falls back to closed with TLS idle.
    m_engine->Supervisor().SupervisionTick();
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CLOSED));
    EXPECT_EQ(port->SslSocket().GetSSLState(), TlsState::Idle);

    OpenSslPeer server(OpensslServerArguments(serverPort), Files());
    ASSERT_TRUE(WaitListening(server)) << server.Output();
    m_engine->Supervisor().SupervisionTick();
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED, 10000)) << server.Output();
    EXPECT_EQ(port->SslSocket().GetSSLState(), TlsState::Established);
    // Two retry lines, one for each of the two passes above.
    EXPECT_EQ(CountOf(SystemLog(*port), "[TCP] Retry to connect.\r\n"), 2u);

    // An established link is left alone by later passes.
    m_engine->Supervisor().SupervisionTick();
    EXPECT_EQ(port->SockState(), VSP_SOCKET_CONNECTED);
    // The count is unchanged, so the third pass made no attempt.
    EXPECT_EQ(CountOf(SystemLog(*port), "[TCP] Retry to connect.\r\n"), 2u);
}

// When the server leaves, the port drops to closed with TLS idle, and the next pass reconnects to
// a new server on the same port.
TEST_F(TlsPortTest, ClientPortWhoseServerLeftReconnectsOnTheNextPass) {
    const int serverPort = FreeTcpPort();
    auto server = std::make_unique<OpenSslPeer>(OpensslServerArguments(serverPort), Files());
    ASSERT_TRUE(WaitListening(*server));
    CVSPDataEx* port = CreateTls(ClientSettings("COM8", serverPort));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED, 10000));

    server.reset();
    // Ending the server closes the connection, and the port notices without any supervision pass.
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CLOSED));
    EXPECT_EQ(port->SslSocket().GetSSLState(), TlsState::Idle);
    server = std::make_unique<OpenSslPeer>(OpensslServerArguments(serverPort), Files());
    ASSERT_TRUE(WaitListening(*server));
    // Reconnection happens only when a pass runs, so the test triggers one after the new server
    // listens.
    m_engine->Supervisor().SupervisionTick();
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED, 10000)) << SystemLog(*port);
}

// A server port whose listen failed stays in error until a pass finds the address free again.
TEST_F(TlsPortTest, ServerPortThatCouldNotListenRetriesOnTheNextPass) {
    ScopedWorkingDirectory inFiles(Files());
    // Another socket holds the port, so the port's own listen fails with EADDRINUSE.
    Descriptor squatter = ListenOn();
    const int localPort = LocalPortOf(squatter.Fd());
    CVSPDataEx* port = CreateTls(ServerSettings("COM9", localPort));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_ERROR));
    EXPECT_EQ(port->Side().lastSockError, EADDRINUSE);

    // The address is still taken, so the retry fails again.
    m_engine->Supervisor().SupervisionTick();
    EXPECT_EQ(port->SockState(), VSP_SOCKET_ERROR);
    squatter.Close();
    m_engine->Supervisor().SupervisionTick();
    // ASSERT_EQ with no waiting: the pass itself reopens the listener before it returns.
    ASSERT_EQ(port->SockState(), VSP_SOCKET_LISTENING);
    // Server ports log the same retry line as client ports, one for each of the two passes.
    EXPECT_EQ(CountOf(SystemLog(*port), "[TCP] Retry to connect.\r\n"), 2u);

    OpenSslPeer client(OpensslClientArguments(localPort), Files());
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED, 10000)) << client.Output();
}

// What the application writes while the handshake is still running waits and reaches the peer after it.
TEST_F(TlsPortTest, BytesWrittenDuringTheHandshakeAreDeliveredAfterIt) {
    // A plain listener accepts the port's connection, so the test decides when the TLS handshake
    // goes on.
    Descriptor listener = ListenOn();
    CVSPDataEx* port = CreateTls(ClientSettings("COM10", LocalPortOf(listener.Fd())));
    ASSERT_NE(port, nullptr);
    Descriptor application = OpenSerial(LinkPath("COM10"));
    ASSERT_TRUE(WaitForOpened(*port));
    Descriptor connection = AcceptFrom(listener);
    ASSERT_TRUE(connection.IsOpen());
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_SSL_HANDSHAKE));

    // These bytes reach the port while its handshake is still waiting for a reply.
    ASSERT_TRUE(application.Send("written early"));
    // Give the pump every chance to take the bytes before the handshake goes on.
    EXPECT_FALSE(WaitFor([&] { return port->SockState() != VSP_SOCKET_SSL_HANDSHAKE; }, 300));

    // Only now does the test take the server side of the handshake.
    HandDrivenTlsServer server(std::move(connection), Files());
    ASSERT_TRUE(server.Handshake());
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
    // "written early" is 13 bytes; it arrives after the handshake and ahead of anything sent
    // later.
    EXPECT_EQ(server.Receive(13), "written early");
    ASSERT_TRUE(application.Send(" and later"));
    EXPECT_EQ(server.Receive(10), " and later");
}

// A server port serves one client at a time. A second client's connection waits until the first
// leaves, then gets its own handshake.
TEST_F(TlsPortTest, SecondClientWaitsWhileTheFirstIsServedAndIsServedAfterIt) {
    ScopedWorkingDirectory inFiles(Files());
    const int localPort = FreeTcpPort();
    CVSPDataEx* port = CreateTls(ServerSettings("COM11", localPort));
    ASSERT_NE(port, nullptr);
    Descriptor application = OpenSerial(LinkPath("COM11"));
    ASSERT_TRUE(WaitForOpened(*port));
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));

    auto first = std::make_unique<OpenSslPeer>(OpensslClientArguments(localPort), Files());
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED, 10000)) << first->Output();
    // The second client connects while the first one is being served.
    OpenSslPeer second(OpensslClientArguments(localPort), Files());
    first->Write("first\n");
    EXPECT_EQ(application.Receive(6), "first\n");
    ASSERT_TRUE(application.Send("to-first\n"));
    ASSERT_TRUE(WaitFor([&] { return first->OutputContains("to-first\n"); })) << first->Output();
    // Data meant for the first client never reaches the second.
    EXPECT_FALSE(second.OutputContains("to-first"));
    // Only one handshake so far, so the second client has not been taken up yet.
    EXPECT_EQ(CountOf(SystemLog(*port), "Start SSL."), 1u);

    first.reset();
    // A second "Start SSL." shows that the port took up the waiting client once the first one
    // left.
    ASSERT_TRUE(WaitFor([&] { return CountOf(SystemLog(*port), "Start SSL.") == 2u; }));
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED, 10000)) << second.Output();
    second.Write("second\n");
    EXPECT_EQ(application.Receive(7), "second\n");
    ASSERT_TRUE(application.Send("to-second\n"));
    EXPECT_TRUE(WaitFor([&] { return second.OutputContains("to-second\n"); })) << second.Output();
}

// A client that resets just after its handshake must not leave the port unable to serve the next
// one.
TEST_F(TlsPortTest, ServerPortServesTheNextClientAfterOneResetsJustAfterItsHandshake) {
    ScopedWorkingDirectory inFiles(Files());
    const int localPort = FreeTcpPort();
    CVSPDataEx* port = CreateTls(ServerSettings("COM12", localPort));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));

    ASSERT_TRUE(HandshakeThenReset(localPort));
    // After the reset the port is back to listening.
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));
    // Two rounds of queued Qt events and supervision passes give any delayed reaction to the reset
    // its chance to disturb the listener before the next client comes.
    for (int pass = 0; pass < 2; ++pass) {
        QCoreApplication::processEvents();
        m_engine->Supervisor().SupervisionTick();
    }

    OpenSslPeer next(OpensslClientArguments(localPort), Files());
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED, 10000)) << next.Output();
    EXPECT_EQ(port->SslSocket().GetSSLState(), TlsState::Established);
}

// Bytes written while a handshake ran that then failed belong to no connection: they never reach the next
// one, whether the handshake was cut off for taking too long or the peer left in the middle of it.
TEST_F(TlsPortTest, BytesWrittenDuringAFailedHandshakeNeverReachALaterConnection) {
    constexpr unsigned LimitMs = 1500; // long enough to write while it runs, on a loaded machine too
    // Each case names its port, and peerLeaves chooses how the first handshake fails.
    const struct {
        const char* name;
        bool peerLeaves;
    } cases[] = {{"COM13", false}, {"COM14", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // When the peer leaves, the real limit applies so that no timeout fires midway. Otherwise
        // the short limit cuts the silent handshake off.
        m_engine->Supervisor().SetHandshakeLimit(c.peerLeaves ? CLinkSupervisor::HandshakeLimitMs : LimitMs);
        Descriptor listener = ListenOn();
        CVSPDataEx* port = CreateTls(ClientSettings(c.name, LocalPortOf(listener.Fd())));
        ASSERT_NE(port, nullptr);
        Descriptor application = OpenSerial(LinkPath(c.name));
        ASSERT_TRUE(WaitForOpened(*port));
        Descriptor failed = AcceptFrom(listener);
        ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_SSL_HANDSHAKE));
        ASSERT_TRUE(application.Send("stale"));
        // Waits until the port has taken "stale" in and queued it toward the network, so the bytes
        // are really pending when the handshake fails.
        ASSERT_TRUE(WaitFor([&] { return port->Side().PortToNetQueued() > 0; }));

        // The peer closes during the handshake; the port closes, and a manual pass makes it
        // reconnect.
        if (c.peerLeaves) {
            failed.Close();
            ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CLOSED));
            m_engine->Supervisor().SupervisionTick();
        }
        // The next connection comes from the restart after the limit or from the retry; the wait
        // covers the limit plus 5 s of slack.
        Descriptor next = AcceptFrom(listener, LimitMs + 5000);
        ASSERT_TRUE(next.IsOpen());
        HandDrivenTlsServer server(std::move(next), Files());
        ASSERT_TRUE(server.Handshake());
        ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
        ASSERT_TRUE(application.Send("fresh"));
        // Receive returns once 5 bytes are in. Had "stale" been carried over, the text would begin
        // with "stale" and the comparison would fail.
        EXPECT_EQ(server.Receive(5), "fresh");
    }
}

// With Sync set, a client port stays unconnected and passes make no attempts until its application
// opens the link.
TEST_F(TlsPortTest, ClientPortWaitingForItsApplicationLogsNoRetries) {
    const int serverPort = FreeTcpPort();
    PageSettings settings = ClientSettings("COM15", serverPort);
    settings.Sync = true;
    CVSPDataEx* port = CreateTls(settings);
    ASSERT_NE(port, nullptr);
    for (int pass = 0; pass < 3; ++pass)
        m_engine->Supervisor().SupervisionTick();
    // Three passes later, the port is still not connected.
    EXPECT_EQ(port->SockState(), VSP_SOCKET_NOT_CONNECTED);
    EXPECT_EQ(CountOf(SystemLog(*port), "[TCP] Retry to connect.\r\n"), 0u) << SystemLog(*port);

    // With its application, a refused port retries on every pass again.
    Descriptor application = OpenSerial(LinkPath("COM15"));
    ASSERT_TRUE(WaitForOpened(*port));
    // Opening the link starts a connect, which is refused because no server listens.
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CLOSED));
    m_engine->Supervisor().SupervisionTick();
    // The first pass after that logs exactly one retry.
    EXPECT_EQ(CountOf(SystemLog(*port), "[TCP] Retry to connect.\r\n"), 1u) << SystemLog(*port);
}
