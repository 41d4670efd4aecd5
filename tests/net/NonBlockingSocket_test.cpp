// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackPeer.h"
#include "NonBlockingSocket.h"
#include "NonBlockingSocketSupport.h"
#include "SocketAddress.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netinet/in.h>
#include <string>

namespace {

// An owner that reads only when told to, as a link does while its port's queue is full.
class PausingOwner : public NonBlockingSocket::Events {
public:
    void ReadAll() {
        if (ReceiveAll(socket, received) < 0 && socket.LastError() != EAGAIN)
            readError = socket.LastError();
    }

    NonBlockingSocket socket{this};

    int connects = 0;
    int receives = 0;
    int closes = 0;
    int closeError = -1;
    int readError = 0;
    std::string received;

    void ConnectFinished(int error) override { connects += error == 0; }
    void ReadyToRead() override { ++receives; }
    void PeerClosed(int error) override {
        ++closes;
        closeError = error;
    }
};

// Keeps how the connect ended.
class ConnectOutcome : public NonBlockingSocket::Events {
public:
    void ConnectFinished(int result) override { error = result; }

    NonBlockingSocket socket{this};
    int error = -1;
};

void Settle() {
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct PeerEnd {
    const char* name;
    bool reset;
    int error;
};

class NonBlockingSocketCloseTest : public testing::TestWithParam<PeerEnd> {};

// The peer's bytes and then its close arrive while the owner is not reading: the owner hears of the data
// once, and of the close only after it has read everything that came before it.
TEST_P(NonBlockingSocketCloseTest, APeerLeavingWhileReadingIsPausedIsSeenAfterItsLastBytes) {
    const LoopbackPeer listener = LoopbackPeer::Bound("127.0.0.1", SOCK_STREAM);
    ASSERT_TRUE(listener.IsOpen());
    PausingOwner owner;
    ASSERT_TRUE(owner.socket.Create(AF_INET, SOCK_STREAM, 0));
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress("127.0.0.1", listener.LocalPort(), length);
    ASSERT_TRUE(owner.socket.Connect(reinterpret_cast<const sockaddr*>(&address), length));
    LoopbackPeer peer;
    ASSERT_TRUE(WaitFor([&] {
        if (!peer.IsOpen())
            peer = listener.Accept();
        return peer.IsOpen() && owner.connects == 1;
    }));

    ASSERT_TRUE(peer.Send("last words"));
    ASSERT_TRUE(WaitFor([&] { return owner.receives == 1; }));
    if (GetParam().reset) {
        // Reading what was sent first lets the reset through as a reset, not as bytes lost.
        ::linger abort{1, 0};
        ::setsockopt(peer.Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    peer.Close();
    Settle();
    EXPECT_EQ(owner.receives, 1);
    EXPECT_EQ(owner.closes, 0);

    if (!GetParam().reset) {
        owner.ReadAll();
        EXPECT_EQ(owner.received, "last words");
    }
    EXPECT_TRUE(WaitFor([&] {
        owner.ReadAll();
        return owner.closes == 1;
    }));
    // A reset is told once: to the read that meets it, or else with the close.
    EXPECT_EQ(owner.readError == 0 ? owner.closeError : owner.readError, GetParam().error);
    Settle();
    EXPECT_EQ(owner.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(PeerEnds, NonBlockingSocketCloseTest,
                         testing::Values(PeerEnd{"Orderly", false, 0}, PeerEnd{"Reset", true, ECONNRESET}),
                         [](const auto& info) { return std::string(info.param.name); });

// A client that connects and resets before the server takes it still comes out of the accept queue; the
// socket it becomes must tell its owner of the reset, or a server would hold a dead client for good.
TEST(NonBlockingSocketAcceptTest, AClientThatResetWhileWaitingToBeAcceptedIsSeenClosing) {
    NonBlockingSocket listener;
    sockaddr_storage address{};
    socklen_t length = 0;
    ASSERT_TRUE(ListenOnLoopback(listener, address, length));

    {
        LoopbackPeer client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::connect(client.Fd(), reinterpret_cast<const sockaddr*>(&address), length), 0);
        const ::linger abort{1, 0};
        ::setsockopt(client.Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }

    PausingOwner accepted;
    ASSERT_TRUE(WaitFor([&] { return listener.Accept(accepted.socket); }));
    EXPECT_TRUE(WaitFor([&] {
        accepted.ReadAll();
        return accepted.closes == 1;
    }));
}

// A client given the port it aims at as its own, as the kernel may pick it from the ephemeral range when
// nothing listens there, is joined to itself by a simultaneous open: that connect is refused, not finished.
TEST(NonBlockingSocketConnectTest, ASocketJoinedToItselfIsRefused) {
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        const int family = std::string(host).find(':') == std::string::npos ? AF_INET : AF_INET6;
        ConnectOutcome owner;
        ASSERT_TRUE(owner.socket.Create(family, SOCK_STREAM, 0));
        socklen_t length = 0;
        sockaddr_storage address = SocketAddress(host, 0, length);
        ASSERT_TRUE(owner.socket.Bind(reinterpret_cast<const sockaddr*>(&address), length));
        ASSERT_EQ(::getsockname(owner.socket.Handle(), reinterpret_cast<sockaddr*>(&address), &length), 0);

        ASSERT_TRUE(owner.socket.Connect(reinterpret_cast<const sockaddr*>(&address), length));
        ASSERT_TRUE(WaitFor([&] { return owner.error >= 0; }));
        EXPECT_EQ(owner.error, ECONNREFUSED);
    }
}

// An owner that empties the socket while told it may send (as TLS does, whose library reads whenever it
// runs) and reads on a read notification only what may be there.
class SendTimeReader : public NonBlockingSocket::Events {
public:
    void ReadAll() { ReceiveAll(socket, received); }
    void ConnectFinished(int error) override { connected = error == 0; }
    void ReadyToSend() override { ReadAll(); }
    void ReadyToRead() override {
        if (socket.MayHaveData())
            ReadAll();
    }

    NonBlockingSocket socket{this};
    bool connected = false;
    std::string received;
};

// Bytes and room to send reported in one turn, and the owner reads the bytes while told of the room: the
// read notification of that turn has nothing left to announce, and must not use up the one for the next
// bytes.
TEST(NonBlockingSocketReadTest, BytesReadWhileToldOfRoomLeaveTheNextBytesAnnounced) {
    const LoopbackPeer listener = LoopbackPeer::Bound("127.0.0.1", SOCK_STREAM);
    SendTimeReader owner;
    ASSERT_TRUE(owner.socket.Create(AF_INET, SOCK_STREAM, 0));
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress("127.0.0.1", listener.LocalPort(), length);
    ASSERT_TRUE(owner.socket.Connect(reinterpret_cast<const sockaddr*>(&address), length));
    const LoopbackPeer peer = listener.Accept();
    ASSERT_TRUE(peer.IsOpen());
    // Waiting before the connect is told, so the turn after it finds the bytes and the room together.
    ASSERT_TRUE(peer.Send("first "));
    ASSERT_TRUE(WaitFor([&] { return owner.received == "first "; }));
    ASSERT_TRUE(owner.connected);

    ASSERT_TRUE(peer.Send("second"));
    EXPECT_TRUE(WaitFor([&] { return owner.received == "first second"; }));
}

} // namespace
