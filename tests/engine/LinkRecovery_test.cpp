// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"

#include "PlainPortLink.h"
#include "UserMessage.h"

#include <QAbstractItemModel>
#include <QObject>

#include <poll.h>

// Ports that must come back by themselves whatever the order of link events, Stop, Start, Modify and
// applications: real pseudo-terminals and loopback sockets.

namespace {

// A listener whose accept queue is full, so that a client's connect stays pending until the test frees
// the queue; the connect then completes at the client's next SYN retry.
class HeldListener {
public:
    HeldListener() : m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        socklen_t length = 0;
        const sockaddr_storage address = SocketAddress("127.0.0.1", 0, length);
        if (::bind(m_listener.Fd(), reinterpret_cast<const sockaddr*>(&address), length) < 0 ||
            ::listen(m_listener.Fd(), 0) < 0)
            return;
        m_filler = ConnectTo(Port());
        pollfd writable{m_filler.Fd(), POLLOUT, 0};
        m_held = ::poll(&writable, 1, 5000) == 1;
    }
    bool IsHeld() const { return m_held; }
    int Port() const { return LocalPortOf(m_listener.Fd()); }
    // Frees the queue: the waiting connect goes through; returns the connection the port made.
    Descriptor Release() {
        Descriptor filler = AcceptFrom(m_listener);
        m_filler.Close();
        return AcceptFrom(m_listener, 10000);
    }
    // Stops listening: the waiting connect is refused when it tries again, within a second or so.
    void Refuse() {
        m_listener.Close();
        m_filler.Close();
    }

private:
    Descriptor m_listener;
    Descriptor m_filler;
    bool m_held = false;
};

// Waits until the port's data log tells of the event for the count-th time.
bool WaitLogged(CVSPDataEx& port, const std::string& line, std::size_t count) {
    return WaitFor([&] {
        const std::string log = ReadWholeFile(port.PortLog().DataLogPath());
        std::size_t seen = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++seen;
        return seen >= count;
    });
}

} // namespace

TEST_F(EngineTest, ClosedPortDropsWhatWaitsForItAndKeepsReadingItsLink) {
    MakeEngine();
    const Descriptor listener = ListenOn();
    Descriptor peer;
    CVSPDataEx* port = CreateConnectedClient("COM3", listener, peer);
    ASSERT_NE(port, nullptr);
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(WaitForOpened(*port));

    // The application reads nothing: the terminal fills and the rest waits in the port's queue.
    const std::string block(65536, 'x');
    ASSERT_TRUE(WaitFor([&] {
        (void)::write(peer.Fd(), block.data(), block.size());
        return port->Side().NetToPortQueued() > static_cast<int>(PlainPortLink::ReceivePauseBytes);
    }));
    application.Close();
    EXPECT_TRUE(WaitFor([&] { return port->Side().NetToPortQueued() == 0; }));

    // The link is still read: more bytes go nowhere, and the peer's close is seen.
    EXPECT_TRUE(peer.Send(std::string(100000, 'y')));
    peer.Close();
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_CLOSED));
    EXPECT_EQ(port->Side().NetToPortQueued(), 0);

    // The next application gets only what the next connection sends.
    Descriptor next = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(WaitForOpened(*port));
    m_engine->Supervisor().SupervisionTick();
    Descriptor nextPeer = AcceptFrom(listener);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
    ASSERT_TRUE(nextPeer.Send("fresh"));
    EXPECT_EQ(next.Receive(5), "fresh");
}

TEST_F(EngineTest, StoppedPortStaysStoppedWhileApplicationsComeAndGoAndStartBringsItBack) {
    MakeEngine();
    const Descriptor listener = ListenOn();
    PageSettings settings = ClientSettings("COM3", LocalPortOf(listener.Fd()));
    settings.LogData = true;
    Descriptor peer;
    CVSPDataEx* port = CreateConnectedClient(settings, listener, peer);
    ASSERT_NE(port, nullptr);

    m_engine->StopPort(port->VspId);
    EXPECT_TRUE(peer.WaitClosed());
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(WaitLogged(*port, "VSP is opened.", 1));
    m_engine->Supervisor().SupervisionTick();
    EXPECT_EQ(port->VspState(), VSP_STOP);
    EXPECT_EQ(port->SockState(), VSP_SOCKET_NOT_CONNECTED);

    m_engine->StartPort(port->VspId);
    EXPECT_TRUE(m_notifier.warnings.empty());
    Descriptor again = AcceptFrom(listener);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
    EXPECT_EQ(port->VspState(), VSP_OPENED);
    ASSERT_TRUE(again.Send("back"));
    EXPECT_EQ(application.Receive(4), "back");

    // Stopped again, the port stays stopped when its application leaves.
    m_engine->StopPort(port->VspId);
    application.Close();
    ASSERT_TRUE(WaitLogged(*port, "VSP is closed.", 1));
    EXPECT_EQ(port->VspState(), VSP_STOP);
    m_engine->StartPort(port->VspId);
    EXPECT_EQ(port->VspState(), VSP_CLOSED);
    EXPECT_TRUE(AcceptFrom(listener).IsOpen());
    EXPECT_TRUE(m_notifier.warnings.empty());
}

// A client port whose connect stays pending until the test lets it through.
class PendingConnectTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(m_held.IsHeld());
        MakeEngine();
        m_port = Create(ClientSettings("COM3", m_held.Port()));
        ASSERT_NE(m_port, nullptr);
        ASSERT_EQ(m_port->SockState(), VSP_SOCKET_CONNECTING);
    }
    // Lets the connect through after the user asked for something else: the waiting notice ends and the
    // connection made is closed.
    void ConnectUnwanted() {
        EXPECT_EQ(m_notifier.dialog, EnglishText(MessageId::WaitingForConnectionEnd));
        Descriptor unwanted = m_held.Release();
        ASSERT_TRUE(unwanted.IsOpen());
        EXPECT_TRUE(WaitFor([&] { return m_notifier.dialog.empty(); }));
        EXPECT_TRUE(unwanted.WaitClosed());
    }

    HeldListener m_held;
    CVSPDataEx* m_port = nullptr;
};

TEST_F(PendingConnectTest, StopDuringAConnectThatSucceedsClosesItAndStartConnectsAgain) {
    m_engine->StopPort(m_port->VspId);
    ConnectUnwanted();
    EXPECT_EQ(m_port->SockState(), VSP_SOCKET_NOT_CONNECTED);
    EXPECT_EQ(m_port->VspState(), VSP_STOP);
    m_engine->Supervisor().SupervisionTick();
    EXPECT_EQ(m_port->SockState(), VSP_SOCKET_NOT_CONNECTED);

    m_engine->StartPort(m_port->VspId);
    EXPECT_TRUE(m_notifier.warnings.empty());
    EXPECT_TRUE(WaitForSockState(*m_port, VSP_SOCKET_CONNECTED));
}

TEST_F(PendingConnectTest, ModifyDuringAConnectThatSucceedsAppliesTheNewSettings) {
    const int localPort = FreeTcpPort();
    ASSERT_TRUE(m_engine->ModifyPort(m_port->VspId, *ServerSettings("COM3", localPort).Page()));
    ConnectUnwanted();
    ASSERT_TRUE(WaitForSockState(*m_port, VSP_SOCKET_LISTENING));
    const Descriptor client = ConnectTo(localPort);
    EXPECT_TRUE(WaitForSockState(*m_port, VSP_SOCKET_CONNECTED));
}

TEST_F(PendingConnectTest, ModifyAfterAStopDuringAConnectGivesItUpAndEndsTheNotice) {
    m_engine->StopPort(m_port->VspId);
    EXPECT_EQ(m_notifier.dialog, EnglishText(MessageId::WaitingForConnectionEnd));
    ASSERT_TRUE(m_engine->ModifyPort(m_port->VspId, *ClientSettings("COM3", m_held.Port()).Page()));
    EXPECT_TRUE(m_notifier.dialog.empty());
    EXPECT_EQ(m_port->VspState(), VSP_CLOSED);

    const Descriptor connection = m_held.Release();
    ASSERT_TRUE(connection.IsOpen());
    EXPECT_TRUE(WaitForSockState(*m_port, VSP_SOCKET_CONNECTED));
    EXPECT_TRUE(m_notifier.dialog.empty());
}

// A stopped port's connect fails and the port is started again before that failure is handled: the connect
// the notice waited for is given up for a new one, and the notice goes with the new connection's news. A new
// connection that is made is the one the user asked for, and stays.
class StartBeforeAStoppedConnectsFailureIsHandled : public PendingConnectTest,
                                                    public testing::WithParamInterface<bool> {};

TEST_P(StartBeforeAStoppedConnectsFailureIsHandled, EndsTheWaitingNotice) {
    const bool peerListensAgain = GetParam();
    const int peerPort = m_held.Port();
    Descriptor listener;
    bool started = false;
    QObject hook;
    QObject::connect(&m_engine->Rows(), &QAbstractItemModel::dataChanged, &hook, [&] {
        if (started || m_port->SockState() != VSP_SOCKET_ERROR)
            return;
        started = true;
        if (peerListensAgain)
            listener = ListenOn(peerPort);
        EXPECT_TRUE(m_engine->StartPort(m_port->VspId).IsDone());
    });
    m_engine->StopPort(m_port->VspId);
    EXPECT_EQ(m_notifier.dialog, EnglishText(MessageId::WaitingForConnectionEnd));
    m_held.Refuse();
    ASSERT_TRUE(WaitFor([&] { return started; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return m_notifier.dialog.empty(); })) << m_notifier.dialog;
    EXPECT_NE(m_port->VspState(), VSP_STOP);
    if (!peerListensAgain)
        return;
    ASSERT_TRUE(WaitForSockState(*m_port, VSP_SOCKET_CONNECTED));
    const Descriptor peer = AcceptFrom(listener);
    ASSERT_TRUE(peer.IsOpen());
    // Taken for an unwanted connect, it would have been closed when the notice ended.
    EXPECT_FALSE(peer.WaitClosed(0));
    EXPECT_EQ(m_port->SockState(), VSP_SOCKET_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(PeerRefusesOrListens, StartBeforeAStoppedConnectsFailureIsHandled, testing::Bool());

// A pass may come between a link's failure and the handling of it and connect again at once; that
// handling then concerns the connection before and must leave the new one alone.
TEST_F(EngineTest, AFailureHandledAfterTheNextConnectLeavesThatConnectAlone) {
    MakeEngine();
    const int peerPort = FreeTcpPort();
    Descriptor listener;
    bool retried = false;
    QObject hook;
    QObject::connect(&m_engine->Rows(), &QAbstractItemModel::dataChanged, &hook, [&] {
        CVSPDataEx* failed = m_engine->FindByPortName("COM3");
        if (retried || !failed || failed->SockState() != VSP_SOCKET_ERROR)
            return;
        retried = true;
        listener = ListenOn(peerPort);
        m_engine->Supervisor().SupervisionTick();
    });
    CVSPDataEx* port = Create(ClientSettings("COM3", peerPort));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitFor([&] { return retried; }));
    const Descriptor peer = AcceptFrom(listener);
    EXPECT_TRUE(peer.IsOpen());
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
    EXPECT_EQ(ReadWholeFile(m_programLog->SystemLogPath()).find("is refused"), std::string::npos);
}

TEST_F(EngineTest, FailureDuringADeletionIsRetriedOnceItHasEnded) {
    MakeEngine();
    const int laterPort = FreeTcpPort();
    CVSPDataEx* failing = Create(ClientSettings("COM3", laterPort));
    ASSERT_NE(failing, nullptr);
    ASSERT_TRUE(WaitForSockState(*failing, VSP_SOCKET_CLOSED));
    // The port to delete keeps the deletion running while its connect is pending.
    HeldListener held;
    ASSERT_TRUE(held.IsHeld());
    CVSPDataEx* deleted = Create(ClientSettings("COM4", held.Port()));
    ASSERT_NE(deleted, nullptr);
    ASSERT_EQ(deleted->SockState(), VSP_SOCKET_CONNECTING);
    m_engine->Rows().SetChecked(RowOf(*deleted), true);
    ASSERT_TRUE(DeleteChecked());
    ASSERT_TRUE(WaitFor([&] { return m_engine->BatchRunning(); }));

    // The retry fails while the job runs.
    m_engine->Supervisor().SupervisionTick();
    ASSERT_TRUE(WaitForSockState(*failing, VSP_SOCKET_ERROR));
    held.Release();
    ASSERT_TRUE(WaitFor([&] { return !m_engine->JobInProgress() && !m_engine->BatchRunning(); }, 10000));
    EXPECT_EQ(m_engine->FindByPortName("COM4"), nullptr);

    const Descriptor listener = ListenOn(laterPort);
    ASSERT_TRUE(listener.IsOpen());
    m_engine->Supervisor().SupervisionTick();
    const Descriptor peer = AcceptFrom(listener);
    EXPECT_TRUE(peer.IsOpen());
    EXPECT_TRUE(WaitForSockState(*failing, VSP_SOCKET_CONNECTED));
}

TEST_F(EngineTest, ServerWhoseSendToItsClientFailsTakesTheNextClientAtOnce) {
    MakeEngine();
    const int localPort = FreeTcpPort();
    CVSPDataEx* port = Create(ServerSettings("COM3", localPort));
    ASSERT_NE(port, nullptr);
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(WaitForOpened(*port));
    Descriptor client = ConnectTo(localPort);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));

    // The application reads nothing, so the port stops reading its client and the client's reset is
    // found only by the next send.
    const std::string block(65536, 'x');
    ASSERT_TRUE(WaitFor([&] {
        (void)::write(client.Fd(), block.data(), block.size());
        return port->Side().NetToPortQueued() > static_cast<int>(PlainPortLink::ReceivePauseBytes);
    }));
    const linger reset{1, 0};
    ::setsockopt(client.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    client.Close();
    ASSERT_TRUE(application.Send("to the gone client"));
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_ERROR));

    // No supervision pass runs here: the next client is taken by the listening socket that stayed.
    Descriptor next = ConnectTo(localPort);
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
}
