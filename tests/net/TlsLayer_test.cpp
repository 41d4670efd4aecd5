// SPDX-License-Identifier: GPL-3.0-or-later
#include "TlsContexts.h"
#include "TlsLayer.h"
#include "TlsTestSupport.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <algorithm>

using namespace tls_test;

namespace {

// One end of an in-memory TLS connection: keeps what its layer wants to send and what it decrypted.
class Endpoint : public TlsLayer::Ends {
public:
    Endpoint(SSL_CTX* context, CVSPLog& log, bool client) : layer(context, *this, log, log) {
        if (client)
            SSL_set_connect_state(layer.Connection());
        else
            SSL_set_accept_state(layer.Connection());
    }
    void CiphertextProduced(const unsigned char* data, int length) override {
        outbox.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    }
    void PlaintextArrived() override {
        const int length = layer.PlaintextLength();
        received.append(reinterpret_cast<const char*>(layer.Plaintext()), static_cast<std::size_t>(length));
        layer.ConsumePlaintext(length);
    }
    void Write(const std::string& text) {
        layer.Write(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    }

    TlsLayer layer;
    std::string outbox;
    std::string received;
};

// Carries each side's ciphertext to the other in reads of at most `piece` bytes until both are quiet.
void Shuttle(Endpoint& a, Endpoint& b, std::size_t piece) {
    for (int round = 0; round < 1000 && (!a.outbox.empty() || !b.outbox.empty()); ++round) {
        for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
            const std::string bytes = std::move(from->outbox);
            from->outbox.clear();
            for (std::size_t offset = 0; offset < bytes.size(); offset += piece) {
                const std::size_t length = std::min(piece, bytes.size() - offset);
                to->layer.ReadCompleted(reinterpret_cast<const unsigned char*>(bytes.data() + offset),
                                        static_cast<int>(length));
            }
        }
    }
}

std::string Pattern(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(i * 7 + i / 251);
    return text;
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

    TemporaryDirectory logFolder;
    CVSPLog log{logFolder.Path()};
    SSL_CTX* serverContext = nullptr;
    SSL_CTX* clientContext = nullptr;
};

} // namespace

// Whole records or ciphertext trickling in 7 bytes at a time: the handshake finishes on whichever read
// completes it and the data arrives whole and in order.
TEST_P(TlsLayerTest, HandshakeThenDataBothWays) {
    Endpoint client(clientContext, log, true);
    Endpoint server(serverContext, log, false);
    client.layer.Write(nullptr, 0);
    ASSERT_FALSE(client.outbox.empty()) << "the empty write sends the opening handshake message";
    Shuttle(client, server, GetParam());
    ASSERT_TRUE(client.layer.IsHandshakeFinished());
    ASSERT_TRUE(server.layer.IsHandshakeFinished());

    const std::string request = Pattern(4096);
    client.Write(request);
    server.Write("answer");
    Shuttle(client, server, GetParam());
    EXPECT_EQ(server.received, request);
    EXPECT_EQ(client.received, "answer");
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, TlsLayerTest, ::testing::Values(std::size_t{1} << 20, std::size_t{7}));

TEST_F(TlsLayerTest, PlaintextWrittenDuringTheHandshakeGoesOutAfterIt) {
    Endpoint client(clientContext, log, true);
    Endpoint server(serverContext, log, false);
    client.layer.Write(nullptr, 0);
    client.Write("early");
    Shuttle(client, server, 1 << 20);
    EXPECT_EQ(server.received, "early");
}

// A handshake that failed for good refuses every write without asking to read: the write must come back
// instead of spinning, and the library's errors land in the port's system log.
TEST_F(TlsLayerTest, WriteAfterAFailedHandshakeReturns) {
    TemporaryDirectory empty;
    SSL_CTX* bareServerContext = nullptr;
    {
        ScopedWorkingDirectory nowhere(empty.Path().string());
        bareServerContext = NewServerTlsContext(log);
    }
    Endpoint client(clientContext, log, true);
    Endpoint server(bareServerContext, log, false);
    client.layer.Write(nullptr, 0);
    Shuttle(client, server, 1 << 20);
    EXPECT_FALSE(client.layer.IsHandshakeFinished());

    client.Write("lost");
    Shuttle(client, server, 1 << 20);
    EXPECT_EQ(server.received, "");

    std::ifstream file(log.SystemLogPath());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("Error: "), std::string::npos);
    SSL_CTX_free(bareServerContext);
}
