// SPDX-License-Identifier: GPL-3.0-or-later
#include "TlsContexts.h"
#include "TlsLayer.h"
#include "TlsTestSupport.h"

#include "NonBlockingSocket.h"
#include "NonBlockingSocketSupport.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <fstream>
#include <sstream>

using namespace tls_test;

namespace {

// One end of a TLS connection over loopback TCP, run as a link runs its layer: the socket's notifications
// drive the handshake, the reads and the bytes that waited for room.
class Endpoint : public NonBlockingSocket::Events, public TlsLayer::Ends {
public:
    Endpoint(SSL_CTX* context, CVSPLog& log, bool client) : layer(context, *this, log) {
        if (client)
            SSL_set_connect_state(layer.Connection());
        else
            SSL_set_accept_state(layer.Connection());
    }
    void ReadyToRead() override {
        if (!layer.IsHandshakeFinished())
            layer.SocketReadable();
        unsigned char buffer[3000];
        int count;
        while (layer.MayHaveData() && (count = layer.Read(buffer, sizeof buffer)) > 0)
            received.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
    }
    void ReadyToSend() override { layer.SocketWritable(); }
    void ConnectFinished(int error) override { connected = error == 0; }
    void Write(const std::string& text) {
        layer.Write(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    }

    NonBlockingSocket socket{this};
    TlsLayer layer;
    bool connected = false;
    std::string received;
};

std::string Pattern(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(i * 7 + i / 251);
    return text;
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class TlsLayerTest : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        ASSERT_TRUE(CertificateFiles::Get().IsValid());
        log.OpenSystemLog("COM1");
        ScopedWorkingDirectory inCertificates(CertificateFiles::Get().Directory());
        serverContext = NewServerTlsContext(log);
        std::string trustProblem;
        clientContext = NewClientTlsContext({}, trustProblem);
    }
    void TearDown() override {
        SSL_CTX_free(serverContext);
        SSL_CTX_free(clientContext);
    }

    // Connects the two endpoints' sockets over loopback and starts both layers on them.
    void Join(Endpoint& client, Endpoint& server) {
        NonBlockingSocket listener;
        sockaddr_storage address{};
        socklen_t length = 0;
        ASSERT_TRUE(ListenOnLoopback(listener, address, length));
        ASSERT_TRUE(client.socket.Create(AF_INET, SOCK_STREAM, 0));
        ASSERT_TRUE(client.socket.Connect(reinterpret_cast<const sockaddr*>(&address), length));
        ASSERT_TRUE(WaitFor([&] { return server.socket.IsOpen() || listener.Accept(server.socket); }));
        ASSERT_TRUE(WaitFor([&] { return client.connected; }));
        server.layer.Start(server.socket);
        client.layer.Start(client.socket);
    }

    TemporaryDirectory logFolder;
    CVSPLog log{logFolder.Path()};
    SSL_CTX* serverContext = nullptr;
    SSL_CTX* clientContext = nullptr;
};

} // namespace

// From one byte to more than the sockets between them hold, written at once both ways: what the socket
// cannot take waits in order, and everything arrives whole.
TEST_P(TlsLayerTest, HandshakeThenDataBothWays) {
    Endpoint client(clientContext, log, true);
    Endpoint server(serverContext, log, false);
    Join(client, server);
    ASSERT_TRUE(
        WaitFor([&] { return client.layer.IsHandshakeFinished() && server.layer.IsHandshakeFinished(); }));

    const std::string request = Pattern(GetParam());
    const std::string answer = Pattern(GetParam() + 1).substr(1);
    client.Write(request);
    server.Write(answer);
    EXPECT_TRUE(WaitFor(
        [&] { return server.received.size() >= request.size() && client.received.size() >= answer.size(); },
        30000));
    EXPECT_TRUE(server.received == request);
    EXPECT_TRUE(client.received == answer);
    EXPECT_FALSE(client.layer.IsWriteBlocked());
    EXPECT_FALSE(server.layer.HasEnded());
}

INSTANTIATE_TEST_SUITE_P(Lengths, TlsLayerTest,
                         ::testing::Values(std::size_t{1}, std::size_t{40000}, std::size_t{16} << 20));

TEST_F(TlsLayerTest, PlaintextWrittenDuringTheHandshakeGoesOutAfterIt) {
    Endpoint client(clientContext, log, true);
    Endpoint server(serverContext, log, false);
    Join(client, server);
    client.Write("early");
    EXPECT_TRUE(WaitFor([&] { return server.received == "early"; }));
}

// The program tells which path the records of an established connection take: the kernel's TLS where it
// has its TLS module (listed among the TCP upper layers it can use), else the library's own.
TEST_F(TlsLayerTest, TheRecordPathIsToldOnceTheHandshakeHasFinished) {
    Endpoint client(clientContext, log, true);
    Endpoint server(serverContext, log, false);
    Join(client, server);
    ASSERT_TRUE(
        WaitFor([&] { return client.layer.IsHandshakeFinished() && server.layer.IsHandshakeFinished(); }));

    const bool kernelTls = FileText("/proc/sys/net/ipv4/tcp_available_ulp").find("tls") != std::string::npos;
    EXPECT_EQ(client.layer.Path() != TlsLayer::RecordPath::Library, kernelTls);
    const std::string text = FileText(log.SystemLogPath());
    EXPECT_NE(text.find(kernelTls ? "by the kernel (kernel TLS)"
                                  : "[SSL] Records are encrypted by the program (no kernel TLS).\r\n"),
              std::string::npos)
        << text;
    client.Write("after");
    EXPECT_TRUE(WaitFor([&] { return server.received == "after"; }));
}

// A handshake that failed for good ends the connection: a write comes back at once, and the library's
// errors land in the port's system log.
TEST_F(TlsLayerTest, WriteAfterAFailedHandshakeReturns) {
    TemporaryDirectory empty;
    SSL_CTX* bareServerContext = nullptr;
    {
        ScopedWorkingDirectory nowhere(empty.Path().string());
        bareServerContext = NewServerTlsContext(log);
    }
    {
        Endpoint client(clientContext, log, true);
        Endpoint server(bareServerContext, log, false);
        Join(client, server);
        EXPECT_TRUE(WaitFor([&] { return client.layer.HasEnded() && server.layer.HasEnded(); }));
        EXPECT_FALSE(client.layer.IsHandshakeFinished());
        EXPECT_EQ(client.layer.StreamError(), -1);

        client.Write("lost");
        EXPECT_FALSE(client.layer.IsWriteBlocked());
        RunQueuedWork();
        EXPECT_EQ(server.received, "");
    }
    EXPECT_NE(FileText(log.SystemLogPath()).find("Error: "), std::string::npos);
    SSL_CTX_free(bareServerContext);
}
