// SPDX-License-Identifier: GPL-3.0-or-later
#include "../support/ControlClient.h"
#include "CControlServer.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Handler 7 records each message and answers with wParam+1 and the same lParam; handler 8 accepts
// a payload and only records.
class ControlServerTest : public ::testing::Test {
protected:
    // m_folder is declared first, so it exists before the server and client bind in it and is
    // removed after both.
    ControlServerTest() : m_server(m_folder.Path()), m_client(m_folder.Path()) {
        m_server.Handle(7, CControlServer::Payload::None, [this](const ControlMessage& message) {
            m_seen.push_back(message);
            m_server.Reply(message, 7, message.wParam + 1, message.lParam);
        });
        m_server.Handle(8, CControlServer::Payload::Allowed,
                        [this](const ControlMessage& message) { m_seen.push_back(message); });
    }

    // Datagrams are handled in order: once the probe's answer is back, everything sent before it was seen.
    void SettleWithProbe() {
        // The answer's second word is wParam+1, here 1001.
        ASSERT_TRUE(m_client.Send(m_server.SocketPath(), 7, 1000));
        auto answer = m_client.Receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)[1], 1001u);
        // Drops the probe's own record, so m_seen holds only what the test sent.
        m_seen.pop_back();
    }

    TemporaryDirectory m_folder;
    CControlServer m_server;
    ControlClient m_client;
    std::vector<ControlMessage> m_seen;
};

} // namespace

TEST_F(ControlServerTest, SocketIsPrivateAndGoesWithTheServer) {
    ASSERT_TRUE(m_server.IsListening()) << m_server.Error();
    struct stat status {};
    ASSERT_EQ(lstat(m_server.SocketPath().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    {
        // A folder that does not exist leaves the server without a socket and with ENOENT.
        CControlServer second(m_folder.Path() / "other");
        EXPECT_FALSE(second.IsListening());
        EXPECT_EQ(second.Error(), ENOENT);
    }
    const std::filesystem::path path = m_server.SocketPath();
    {
        TemporaryDirectory folder;
        CControlServer replaced(folder.Path());
        ASSERT_TRUE(replaced.IsListening());
    }
    // A server in another folder going away must not remove this server's socket.
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(ControlServerTest, ReplacesAStaleSocketOfAnEarlierRun) {
    TemporaryDirectory folder;
    {
        // The socket is closed at the end of the block, but its file stays, as one left by an
        // earlier run would.
        OwnedFd stale(::socket(AF_UNIX, SOCK_DGRAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, (folder.Path() / CControlServer::SocketName).c_str(),
                     sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(stale.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    CControlServer server(folder.Path());
    EXPECT_TRUE(server.IsListening()) << server.Error();
}

TEST_F(ControlServerTest, DispatchesByNumberAndAnswersTheSender) {
    ASSERT_TRUE(m_client.Send(m_server.SocketPath(), 7, 41, 0xA1B2C3D4));
    auto answer = m_client.Receive();
    ASSERT_TRUE(answer);
    // The reply holds the message number, wParam+1 (42) and the unchanged lParam.
    EXPECT_EQ(*answer, (std::array<uint32_t, 3>{7, 42, 0xA1B2C3D4}));
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].lParam, 0xA1B2C3D4u);
}

TEST_F(ControlServerTest, DropsWhatNoHandlerTakes) {
    const std::string head12(12, '\0');
    // The cases are, in order: 7 bytes (shorter than the 12-byte head), an empty datagram, a
    // payload sent to a handler that allows none, number 9 (which has no handler yet), and a
    // payload one byte over MaxPayload.
    ASSERT_TRUE(m_client.SendRaw(m_server.SocketPath(), std::string("\x07\0\0\0\1\0\0", 7)));
    ASSERT_TRUE(m_client.SendRaw(m_server.SocketPath(), ""));
    ASSERT_TRUE(m_client.Send(m_server.SocketPath(), 7, 1, 2, "extra"));
    ASSERT_TRUE(m_client.Send(m_server.SocketPath(), 9, 1, 2));
    ASSERT_TRUE(
        m_client.Send(m_server.SocketPath(), 8, 1, 2, std::string(CControlServer::MaxPayload + 1, 'x')));
    SettleWithProbe();
    EXPECT_TRUE(m_seen.empty());
}

TEST_F(ControlServerTest, PayloadKindsGetTheBytesAfterTheHead) {
    ASSERT_TRUE(m_client.Send(m_server.SocketPath(), 8, 1, 2, "/home/user/ports.vsp"));
    ASSERT_TRUE(m_client.Send(m_server.SocketPath(), 8, 3, 4));
    SettleWithProbe();
    ASSERT_EQ(m_seen.size(), 2u);
    EXPECT_EQ(m_seen[0].payload, "/home/user/ports.vsp");
    // A message with nothing after the head gives an empty payload.
    EXPECT_EQ(m_seen[1].payload, "");
}

TEST_F(ControlServerTest, AnUnboundSenderCannotBeAnswered) {
    OwnedFd unbound(::socket(AF_UNIX, SOCK_DGRAM, 0));
    int replyError = -1;
    m_server.Handle(9, CControlServer::Payload::None,
                    [&](const ControlMessage& message) { replyError = m_server.Reply(message, 9, 0, 0); });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_server.SocketPath().c_str(), sizeof address.sun_path - 1);
    // Message number 9 with zero words, making the 12-byte head; the socket is never bound, so it
    // has no address to answer to.
    const std::string datagram("\x09\0\0\0\0\0\0\0\0\0\0\0", 12);
    ASSERT_EQ(::sendto(unbound.Fd(), datagram.data(), datagram.size(), 0,
                       reinterpret_cast<sockaddr*>(&address), sizeof address),
              12);
    // replyError stays -1 until the handler has run.
    ASSERT_TRUE(WaitFor([&] { return replyError != -1; }));
    EXPECT_EQ(replyError, EDESTADDRREQ);
}
