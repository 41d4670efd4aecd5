// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"

#include "CDataPump.h"
#include "PlainPortLink.h"

#include <algorithm>
#include <arpa/inet.h>

// What the application wrote for one peer must reach that peer or nobody: a server port's next client is
// another party, a client port's peer after a reconnect the same one. Real pseudo-terminals and loopback
// sockets, with small socket buffers so that every stage between the application and the peer fills.

namespace {

constexpr int SmallBuffer = 4096;

// A TCP connection to 127.0.0.1:port with a small receive buffer, made while the event loop runs.
Descriptor ConnectSmall(int port) {
    Descriptor peer(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::setsockopt(peer.Fd(), SOL_SOCKET, SO_RCVBUF, &SmallBuffer, sizeof SmallBuffer);
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress("127.0.0.1", port, length);
    ::connect(peer.Fd(), reinterpret_cast<const sockaddr*>(&address), length);
    return peer;
}

// "127.0.0.1:<port>" of the local end, as the port list shows a client.
std::string LocalAddressOf(const Descriptor& socket) {
    return "127.0.0.1:" + std::to_string(LocalPortOf(socket.Fd()));
}

void Reset(Descriptor& socket) {
    const linger abort{1, 0};
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    socket.Close();
}

class ServerClientsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        MakeEngine();
    }

    // The application writes `byte` until every stage towards a peer that reads nothing is full: the
    // peer's socket, the port's outbound queue, its read-ahead and the pseudo-terminal.
    bool FillTowardsPeer(const Descriptor& application, const CVSPDataEx& port, char byte) {
        const std::string block(4096, byte);
        return WaitFor(
            [&] {
                const bool deviceFull =
                    ::write(application.Fd(), block.data(), block.size()) < 0 && errno == EAGAIN;
                return deviceFull && port.Side().portToNetQueue.TotalBytes() >= CDataPump::OutboundThreshold;
            },
            20000);
    }
};

} // namespace

// A server port whose client leaves (in order, or by a reset the port has not seen yet because its reading
// was paused) serves the client that comes next, and that client gets only what the application wrote
// after it came: nothing queued, read ahead or waiting in the device for the one before.
TEST_F(ServerClientsTest, NextClientIsServedAndGetsNothingWrittenForTheOneBefore) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly");
        const std::string name = reset ? "COM4" : "COM3";
        const int localPort = FreeTcpPort();
        CVSPDataEx* port = Create(ServerSettings(name, localPort));
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));
        const Descriptor application = OpenSerial(LinkPath(name));
        ASSERT_TRUE(WaitForOpened(*port));

        Descriptor first = ConnectSmall(localPort);
        ASSERT_TRUE(WaitFor([&] { return port->Side().remoteAddress == LocalAddressOf(first); }));
        ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
        if (reset) {
            // The application reads nothing, so the port stops reading this client: its reset is not told.
            ASSERT_TRUE(WaitFor(
                [&] {
                    first.Send(std::string(4096, 'x'));
                    return port->Side().NetToPortQueued() > PlainPortLink::ReceivePauseBytes;
                },
                20000));
        }
        ASSERT_TRUE(FillTowardsPeer(application, *port, 'A'));

        // The next client comes before the port had a turn to see the first one go.
        if (reset)
            Reset(first);
        else
            ::shutdown(first.Fd(), SHUT_WR);
        const Descriptor next = ConnectTo(localPort);
        EXPECT_TRUE(WaitFor([&] { return port->Side().remoteAddress == LocalAddressOf(next); }, 10000))
            << port->Side().remoteAddress;
        ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));

        ASSERT_TRUE(application.Send(std::string(1000, 'N')));
        const std::string received = next.Receive(1000, 10000);
        EXPECT_EQ(std::count(received.begin(), received.end(), 'A'), 0);
        EXPECT_EQ(received, std::string(1000, 'N')) << received.size() << " bytes";
    }
}

// A client port's peer is the same after a reconnect: what the queue held when the link broke is sent to
// it first, and nothing more of what was written before the new connection; all that is written after it.
TEST_F(ServerClientsTest, ClientPortSendsItsPeerNoMoreThanItsQueueHeldAfterAReconnect) {
    const Descriptor listener = ListenOn();
    ::setsockopt(listener.Fd(), SOL_SOCKET, SO_RCVBUF, &SmallBuffer, sizeof SmallBuffer);
    PageSettings settings = ClientSettings("COM5", LocalPortOf(listener.Fd()));
    settings.LogData = true;
    Descriptor first;
    CVSPDataEx* port = CreateConnectedClient(settings, listener, first);
    ASSERT_NE(port, nullptr);
    const Descriptor application = OpenSerial(LinkPath("COM5"));
    ASSERT_TRUE(WaitForOpened(*port));
    ASSERT_TRUE(FillTowardsPeer(application, *port, 'A'));
    const std::size_t queued = port->Side().portToNetQueue.TotalBytes();

    Reset(first);
    ASSERT_TRUE(WaitFor([&] { return port->SockState() == VSP_SOCKET_CLOSED; }));
    m_engine->Supervisor().SupervisionTick();
    const Descriptor again = AcceptFrom(listener, 10000);
    ASSERT_TRUE(again.IsOpen());
    // Written once the peer took the connection, whether or not the port has seen it come up yet.
    ASSERT_TRUE(application.Send(std::string(1000, 'Z')));
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
    const std::string received = again.Receive(queued + 1000, 10000);
    const auto kept = std::count(received.begin(), received.end(), 'A');
    EXPECT_EQ(static_cast<std::size_t>(kept), queued);
    EXPECT_TRUE(received == std::string(queued, 'A') + std::string(1000, 'Z'))
        << received.size() << " bytes, " << kept << " of them kept, " << queued << " queued";
    EXPECT_LT(queued, CDataPump::OutboundThreshold + CDataPump::StreamReadSize);

    const std::string log = ReadWholeFile(port->PortLog().DataLogPath());
    EXPECT_NE(log.find(std::to_string(queued) + " bytes queued before this connection are sent first."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("bytes the link did not take before it went down are dropped."), std::string::npos)
        << log;
}
