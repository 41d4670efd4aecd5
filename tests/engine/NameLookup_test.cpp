// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"

#include "PortDevice.h"
#include "StalledNameServer.h"

#include <atomic>
#include <poll.h>
#include <thread>

// Peers named by host name, looked up while the name server does not answer: real pseudo-terminals and
// loopback sockets, with the lookups pointed at a name server the test holds.

namespace {

// Reads from a descriptor with poll until `count` bytes came or the deadline passed; for threads that
// must not run the event loop.
std::string ReadWithin(int fd, std::size_t count, std::chrono::milliseconds deadline) {
    std::string received;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (received.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) != 1)
            continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return received;
}

class NameLookupTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        MakeEngine();
    }

    // A TCP client port whose peer is the stalled name, once its lookup has begun.
    CVSPDataEx* CreateStalledClient(const std::string& name, int peerPort) {
        PageSettings settings = ClientSettings(name, peerPort);
        settings.PeerName = "stalled.test";
        const int askedBefore = m_names.Asked();
        CVSPDataEx* port = Create(settings);
        if (port == nullptr || !WaitFor([&] { return m_names.Asked() > askedBefore; }))
            return nullptr;
        return port;
    }

    StalledNameServer m_names{"stalled.test"};
};

} // namespace

// The event loop is never held by a lookup: bytes keep flowing on another port while one port's name
// server does not answer, and the stalled port connects once the answer comes.
TEST_F(NameLookupTest, AnUnansweredNameHoldsUpNoOtherPort) {
    const Descriptor listener = ListenOn();
    Descriptor peer;
    CVSPDataEx* busy = CreateConnectedClient("COM3", listener, peer);
    ASSERT_NE(busy, nullptr);
    const Descriptor serial = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(WaitForOpened(*busy));

    // The busy port's application and peer live on a thread of their own, so that they would see an event
    // loop held by the lookup, whatever the test's own thread is doing.
    std::atomic<bool> asked{false};
    std::string carried;
    std::thread application([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!asked && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (::write(serial.Fd(), "ping", 4) == 4)
            carried = ReadWithin(peer.Fd(), 4, std::chrono::seconds(10));
    });
    const Descriptor answerListener = ListenOn();
    CVSPDataEx* stalled = CreateStalledClient("COM4", LocalPortOf(answerListener.Fd()));
    asked = true;
    ASSERT_NE(stalled, nullptr);
    EXPECT_TRUE(WaitFor([&] { return !carried.empty(); }, 15000));
    application.join();
    EXPECT_EQ(carried, "ping");
    EXPECT_EQ(stalled->SockState(), VSP_SOCKET_CONNECTING);
    EXPECT_TRUE(stalled->IsLookingUpPeer());

    m_names.Answer("127.0.0.1");
    EXPECT_TRUE(AcceptFrom(answerListener, 10000).IsOpen());
    EXPECT_TRUE(WaitForSockState(*stalled, VSP_SOCKET_CONNECTED));
}

// Stop, Modify and Delete give a lookup in flight up at once, with no waiting for a connect that never
// began; its late answer is not used.
TEST_F(NameLookupTest, StopModifyAndDeleteGiveUpALookupInFlight) {
    enum class Action { Stop, Modify, Delete };
    for (const Action action : {Action::Stop, Action::Modify, Action::Delete}) {
        SCOPED_TRACE(static_cast<int>(action));
        m_names.Stall();
        const Descriptor stalledTarget = ListenOn();
        CVSPDataEx* port = CreateStalledClient("COM5", LocalPortOf(stalledTarget.Fd()));
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->IsLookingUpPeer());
        const int vspId = port->VspId;

        const Descriptor modifiedTarget = ListenOn();
        Descriptor modifiedPeer;
        switch (action) {
        case Action::Stop:
            m_engine->StopPort(vspId);
            EXPECT_EQ(port->VspState(), VSP_STOP);
            EXPECT_EQ(port->SockState(), VSP_SOCKET_NOT_CONNECTED);
            break;
        case Action::Modify:
            ASSERT_TRUE(m_engine->ModifyPort(
                vspId, *ClientSettings("COM5", LocalPortOf(modifiedTarget.Fd())).Page()));
            modifiedPeer = AcceptFrom(modifiedTarget);
            EXPECT_TRUE(modifiedPeer.IsOpen());
            EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
            break;
        case Action::Delete:
            ASSERT_TRUE(
                m_engine->DeletePorts({m_engine->Find(vspId)->PortName}, CPortEngine::HeldPorts::Skip));
            ASSERT_TRUE(WaitFor(
                [&] { return m_engine->Rows().RowCount() == 0 && !m_engine->JobInProgress(); }, 10000));
            port = nullptr;
            break;
        }
        EXPECT_TRUE(m_notifier.dialog.empty()) << m_notifier.dialog;
        if (port != nullptr) {
            EXPECT_FALSE(port->IsLookingUpPeer());
        }

        m_names.Answer("127.0.0.1");
        // A lookup still waiting would connect now; one given up must not.
        EXPECT_FALSE(WaitFor([&] { return AcceptFrom(stalledTarget, 0).IsOpen(); }, 1500));
        if (port != nullptr) {
            ASSERT_TRUE(
                m_engine->DeletePorts({m_engine->Find(vspId)->PortName}, CPortEngine::HeldPorts::Skip));
            ASSERT_TRUE(WaitFor(
                [&] { return m_engine->Rows().RowCount() == 0 && !m_engine->JobInProgress(); }, 10000));
        }
    }
}

// A UDP port opens once its peer's name is found; its row then shows the link open, not still connecting.
TEST_F(NameLookupTest, AUdpPortShowsItsLinkOpenOnceItsPeerIsFound) {
    const Descriptor peer = UdpOn();
    int localPort = 0;
    {
        const Descriptor probe = UdpOn();
        localPort = LocalPortOf(probe.Fd());
    }
    PageSettings settings = UdpSettings("COM6", LocalPortOf(peer.Fd()), localPort);
    settings.PeerName = "stalled.test";
    const int askedBefore = m_names.Asked();
    CVSPDataEx* port = Create(settings);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitFor([&] { return m_names.Asked() > askedBefore; }));
    EXPECT_EQ(RowText(*port, CPortListModel::LinkColumn).rfind("[Connecting] stalled.test:", 0), 0u);

    m_names.Answer("127.0.0.1");
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_UDP_OPEN, 10000));
    EXPECT_EQ(RowText(*port, CPortListModel::LinkColumn).rfind("[Connected] stalled.test:", 0), 0u)
        << RowText(*port, CPortListModel::LinkColumn);
}
