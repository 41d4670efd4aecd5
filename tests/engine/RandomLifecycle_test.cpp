// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

// One engine driven through random sequences of what its world does: peers that come, go and reset,
// clients of a server port, applications that open and close ports, Stop, Start and Modify, and jobs. After
// each step, two supervision passes must leave every port where it recovers by itself. The seed is printed;
// TOLVEX_SEED=<seed> replays a run's sequence of actions.

namespace {

// The loop ends at whichever limit comes first, so a replayed seed gives the same actions but not
// always the same number of steps.
constexpr int StepLimit = 1000;
constexpr auto TimeLimit = std::chrono::seconds(4);
// A failure shows the steps that led to it, the last ones.
constexpr std::size_t ShownSteps = 8;

// The listening peer of a TCP client port, up or down, with the connections it took.
class ClientPeer {
public:
    // Only the port number is fixed here; nothing listens until Up is called.
    explicit ClientPeer(int port) : m_port(port) {}

    int Port() const { return m_port; }
    bool IsUp() const { return m_listener.IsOpen(); }
    // Calling Up again while the peer is up keeps the listener it already has.
    void Up() {
        if (!m_listener.IsOpen())
            m_listener = ListenOn(m_port);
    }
    void Down() {
        m_listener.Close();
        // Down also forgets every connection it took, so a later Up starts with none.
        m_connections.clear();
    }
    // The connections go with a reset; the peer keeps listening.
    void Reset() {
        // Connections still waiting in the accept queue are taken first, so they are reset along
        // with the others.
        TakeWaiting();
        for (Descriptor& connection : m_connections) {
            // Linger switched on with a zero timeout makes closing the socket abort the connection
            // with a reset instead of an orderly shutdown.
            const linger reset{1, 0};
            ::setsockopt(connection.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        m_connections.clear();
    }
    void Send(const std::string& bytes) {
        TakeWaiting();
        for (const Descriptor& connection : m_connections)
            (void)::send(connection.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // True while a connection it took is open at the port's end too.
    bool HasLiveConnection() {
        TakeWaiting();
        // Reading drains whatever the port sent, and a connection whose read reports it closed is
        // dropped.
        std::erase_if(m_connections, [](const Descriptor& connection) {
            std::string ignored;
            return !connection.ReadAvailable(ignored);
        });
        return !m_connections.empty();
    }

private:
    void TakeWaiting() {
        while (m_listener.IsOpen()) {
            // Accepted sockets are made non-blocking so that later reads never wait. The loop ends
            // when accept4 fails, which includes the case where no connection is waiting.
            Descriptor connection(::accept4(m_listener.Fd(), nullptr, nullptr, SOCK_NONBLOCK));
            if (!connection.IsOpen())
                return;
            m_connections.push_back(std::move(connection));
        }
    }

    int m_port;
    Descriptor m_listener;
    std::vector<Descriptor> m_connections;
};

class RandomLifecycleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        const char* replay = std::getenv("TOLVEX_SEED");
        // A seed from TOLVEX_SEED is read as a decimal number; without it, random_device picks
        // one. The seed is printed and recorded as a test property before any action uses it.
        m_seed = replay ? static_cast<unsigned>(std::strtoul(replay, nullptr, 10)) : std::random_device{}();
        std::printf("random lifecycle seed %u (replay with TOLVEX_SEED=%u)\n", m_seed, m_seed);
        RecordProperty("seed", std::to_string(m_seed));
        m_random.seed(m_seed);

        MakeEngine();
        m_clientPeer.Up();
        // A UDP socket is opened only to learn a free local port, then closed so that COM5 can use
        // that port.
        Descriptor udpProbe = UdpOn();
        m_udpLocalPort = LocalPortOf(udpProbe.Fd());
        udpProbe.Close();
        // Four ports are set up: COM3 as a client of m_clientPeer, COM4 as a server, COM5 over UDP
        // towards m_udpPeer, and COM6 as a Sync client. Every one of them must be created.
        for (const PageSettings& settings :
             {ClientSettings("COM3", m_clientPeer.Port()), ServerSettings("COM4", m_serverPort),
              UdpSettings("COM5", LocalPortOf(m_udpPeer.Fd()), m_udpLocalPort), SyncClient()})
            ASSERT_NE(Create(settings), nullptr) << settings.PortName;
    }

    PageSettings SyncClient() const {
        PageSettings settings = ClientSettings("COM6", m_syncPeer.Port());
        settings.Sync = true;
        return settings;
    }
    // COM3 is modified back and forth between a client of its peer and a server.
    PageSettings Com3Settings(bool server) const {
        return server ? ServerSettings("COM3", m_com3ServerPort)
                      : ClientSettings("COM3", m_clientPeer.Port());
    }
    // SettingsOf returns the settings a port has now, so that Modify can reapply them. Any name
    // other than COM3, COM4 or COM5 gets COM6's settings.
    PageSettings SettingsOf(const CVSPDataEx& port) const {
        if (port.PortName == "COM3")
            return Com3Settings(port.VspMode == PortMode::TcpServer);
        if (port.PortName == "COM4")
            return ServerSettings("COM4", m_serverPort);
        if (port.PortName == "COM5")
            return UdpSettings("COM5", LocalPortOf(m_udpPeer.Fd()), m_udpLocalPort);
        return SyncClient();
    }

    // Pick returns a uniform value from 0 to count - 1; Pick(4), for example, gives 0, 1, 2 or 3.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }
    CVSPDataEx* RandomPort() {
        static const char* const names[] = {"COM3", "COM4", "COM5", "COM6"};
        return m_engine->FindByPortName(names[Pick(4)]);
    }
    // Note appends to the entry of the current step, so m_steps must hold at least one entry
    // before any action runs.
    void Note(const std::string& action) { m_steps.back() += action + "; "; }
    std::string LastSteps() const {
        std::string text;
        // With 20 recorded steps, the loop starts at index 12 and shows the last 8.
        for (std::size_t step = m_steps.size() > ShownSteps ? m_steps.size() - ShownSteps : 0;
             step < m_steps.size(); ++step)
            text += "\n  " + m_steps[step];
        return text;
    }

    // One thing the world or the user does, without waiting for the engine to follow.
    void RandomAction() {
        // There are 11 actions, numbered 0 to 10, all equally likely.
        switch (Pick(11)) {
        case 0:
            Note(m_clientPeer.IsUp() ? "peer of COM3 down" : "peer of COM3 up");
            m_clientPeer.IsUp() ? m_clientPeer.Down() : m_clientPeer.Up();
            break;
        case 1:
            Note("peer of COM3 resets");
            m_clientPeer.Reset();
            break;
        case 2:
            Note(m_syncPeer.IsUp() ? "peer of COM6 down" : "peer of COM6 up");
            m_syncPeer.IsUp() ? m_syncPeer.Down() : m_syncPeer.Up();
            break;
        case 3:
            // COM4's client alternates between connected and gone. When it leaves, half the time
            // it leaves with a reset.
            if (m_serverClient.IsOpen()) {
                const bool reset = Pick(2) == 0;
                Note(reset ? "client of COM4 resets" : "client of COM4 leaves");
                if (reset) {
                    const linger hard{1, 0};
                    ::setsockopt(m_serverClient.Fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                }
                m_serverClient.Close();
            } else {
                Note("client of COM4 connects");
                m_serverClient = ConnectTo(m_serverPort);
            }
            break;
        case 4: {
            CVSPDataEx* port = RandomPort();
            // operator[] creates a closed Descriptor the first time a port is picked, so only
            // ports picked at least once appear in m_applications.
            Descriptor& application = m_applications[port->PortName];
            Note(port->PortName + (application.IsOpen() ? " closed" : " opened"));
            if (application.IsOpen())
                application.Close();
            else
                application = OpenSerial(LinkPath(port->PortName));
            break;
        }
        case 5: {
            CVSPDataEx* port = RandomPort();
            Note("Stop " + port->PortName);
            m_engine->StopPort(port->VspId);
            break;
        }
        case 6: {
            CVSPDataEx* port = RandomPort();
            Note("Start " + port->PortName);
            m_engine->StartPort(port->VspId);
            break;
        }
        case 7: {
            CVSPDataEx* port = RandomPort();
            PageSettings settings = SettingsOf(*port);
            // Half of COM3's modifies switch it between client and server; the rest reapply its
            // current mode.
            if (port->PortName == "COM3" && Pick(2) == 0)
                settings = Com3Settings(port->VspMode != PortMode::TcpServer);
            Note("Modify " + port->PortName + (settings.VspMode == PortMode::TcpServer ? " (server)" : ""));
            m_engine->ModifyPort(port->VspId, *settings.Page());
            break;
        }
        case 8:
            // COM9 is created and deleted in turn as a client of m_deadPeerPort, a port that
            // nothing here listens on.
            if (CVSPDataEx* extra = m_engine->FindByPortName("COM9")) {
                Note("delete COM9");
                m_engine->Rows().SetChecked(RowOf(*extra), true);
                DeleteChecked();
            } else {
                Note("create COM9");
                m_engine->CreatePort(*ClientSettings("COM9", m_deadPeerPort).Page());
            }
            break;
        case 9:
            Note("supervision pass");
            m_engine->SupervisionPass();
            break;
        case 10:
            Note("bytes both ways");
            // Every open application writes "out", COM3's peer sends "in" on all its connections,
            // and COM4's client sends "in" if it is connected.
            for (auto& [name, application] : m_applications)
                if (application.IsOpen())
                    (void)::write(application.Fd(), "out", 3);
            m_clientPeer.Send("in");
            if (m_serverClient.IsOpen())
                (void)::send(m_serverClient.Fd(), "in", 2, MSG_NOSIGNAL);
            break;
        }
    }

    // The engine has taken in what the world did: no connect or handshake is under way, every open and
    // close of an application has been seen, and a connected port's other end is still there.
    bool Settled() {
        // Every row must resolve to a port, and no port may still be connecting or in its TLS
        // handshake.
        for (int row = 0; row < m_engine->Rows().RowCount(); ++row) {
            const CVSPDataEx* port = m_engine->Find(m_engine->Rows().VspIdAt(row));
            if (!port)
                return false;
            if (port->SockState() == VSP_SOCKET_CONNECTING || port->SockState() == VSP_SOCKET_SSL_HANDSHAKE)
                return false;
        }
        for (auto& [name, application] : m_applications) {
            std::string ignored;
            // Bytes the port delivered to the application are drained here and thrown away.
            if (application.IsOpen())
                application.ReadAvailable(ignored);
            // A close and an open in quick succession may reach the engine as no change at all.
            const CVSPDataEx* port = m_engine->FindByPortName(name);
            // A stopped port is skipped. For any other port, being opened must match whether its
            // application holds the device.
            if (port->VspState() != VSP_STOP && (port->VspState() == VSP_OPENED) != application.IsOpen())
                return false;
        }
        const CVSPDataEx* com3 = m_engine->FindByPortName("COM3");
        // A connected client port whose peer has no live connection has not yet seen that its link
        // was dropped.
        if (com3->SockState() == VSP_SOCKET_CONNECTED && !m_clientPeer.HasLiveConnection())
            return false;
        const CVSPDataEx* com6 = m_engine->FindByPortName("COM6");
        if (com6->SockState() == VSP_SOCKET_CONNECTED && !m_syncPeer.HasLiveConnection())
            return false;
        const CVSPDataEx* com4 = m_engine->FindByPortName("COM4");
        const bool clientThere = ServerClientLive();
        if (com4->SockState() == VSP_SOCKET_CONNECTED && !clientThere)
            return false;
        // A client that is there and not refused is taken by a server that listens.
        return !(clientThere && com4->SockState() == VSP_SOCKET_LISTENING);
    }

    // A client whose read shows that the port closed it is closed here too, so the next connect
    // action makes a new connection.
    bool ServerClientLive() {
        std::string ignored;
        if (m_serverClient.IsOpen() && !m_serverClient.ReadAvailable(ignored))
            m_serverClient.Close();
        return m_serverClient.IsOpen();
    }

    // Where a port must be after two passes; empty when it is there.
    std::string Misplaced(CVSPDataEx& port) {
        // The message starts with the name and both states, so a failure reads, for example, "COM3
        // in <vsp>/<sock>: ...".
        const int sock = port.SockState();
        std::ostringstream wrong;
        wrong << port.PortName << " in " << port.VspState() << "/" << sock << ": ";
        const bool client = port.VspMode == PortMode::TcpClient;
        ClientPeer* peer = port.PortName == "COM3"   ? &m_clientPeer
                           : port.PortName == "COM6" ? &m_syncPeer
                                                     : nullptr;
        // A stopped port must have its link closed or in error, and a stopped client's peer must
        // hold no live connection to it.
        if (port.VspState() == VSP_STOP) {
            if (sock != VSP_SOCKET_NOT_CONNECTED && sock != VSP_SOCKET_ERROR)
                return wrong.str() + "a stopped port's link is not closed";
            if (client && peer && peer->HasLiveConnection())
                return wrong.str() + "a stopped port's peer is still connected";
            return {};
        }
        if (port.VspMode == PortMode::Udp)
            return sock == VSP_SOCKET_UDP_OPEN ? std::string() : wrong.str() + "a UDP port is not open";
        if (port.VspMode == PortMode::TcpServer) {
            // A server either listens or is connected to a client that is still there.
            if (sock == VSP_SOCKET_LISTENING || (sock == VSP_SOCKET_CONNECTED && ServerClientLive()))
                return {};
            return wrong.str() + "a server whose local port is free does not listen";
        }
        // When the link may not start yet, as for a Sync port that no application holds, the port
        // must have no link at all.
        if (!port.LinkMayStart())
            return sock == VSP_SOCKET_NOT_CONNECTED
                       ? std::string()
                       : wrong.str() + "a port waiting for its application has a link";
        // Only COM3 and COM6 have a peer that can be up; COM9's peer never listens, so it must sit
        // in CLOSED, waiting to reconnect.
        const bool reachable = peer && peer->IsUp();
        if (reachable && (sock != VSP_SOCKET_CONNECTED || !peer->HasLiveConnection()))
            return wrong.str() + "a client whose peer listens is not connected";
        if (!reachable && sock != VSP_SOCKET_CLOSED)
            return wrong.str() + "a client whose peer is gone does not wait to reconnect";
        return {};
    }

    // Whole-engine checks come first: no dialog may be left shown and no job may be running. After
    // that, the first port found out of place decides the message.
    std::string Misplaced() {
        if (!m_notifier.dialog.empty())
            return "the dialog \"" + m_notifier.dialog + "\" is still shown";
        if (m_engine->JobInProgress() || m_engine->BatchRunning())
            return "a job is still running";
        for (int row = 0; row < m_engine->Rows().RowCount(); ++row)
            if (CVSPDataEx* port = m_engine->Find(m_engine->Rows().VspIdAt(row)))
                if (std::string wrong = Misplaced(*port); !wrong.empty())
                    return wrong;
        return {};
    }

    // Two passes after the step; false (after saying why) when a port is left where it would stay.
    bool RecoversWithinTwoPasses() {
        // The order is: wait for jobs to end, wait for the engine to settle, then run two passes
        // with a settle wait after each. Misplaced is judged only if all of these succeed.
        const bool jobEnded =
            WaitFor([&] { return !m_engine->JobInProgress() && !m_engine->BatchRunning(); });
        bool settled = jobEnded && WaitFor([&] { return Settled(); });
        for (int pass = 0; pass < 2 && settled; ++pass) {
            m_engine->SupervisionPass();
            settled = WaitFor([&] { return Settled(); });
        }
        std::string wrong;
        if (!settled)
            wrong = jobEnded ? "the engine did not settle" : "the job did not end";
        else if (!WaitFor([&] { return (wrong = Misplaced()).empty(); }, 2000))
            wrong = Misplaced();
        if (wrong.empty())
            return true;
        ADD_FAILURE() << wrong << "\nseed " << m_seed << ", the last steps: " << LastSteps();
        return false;
    }

    unsigned m_seed = 0;
    std::mt19937 m_random;
    // What each step did, the current one last.
    std::vector<std::string> m_steps;
    // These members are set when the fixture is built, before SetUp runs, so the peer and server
    // ports are known when the ports are created.
    ClientPeer m_clientPeer{FreeTcpPort()};
    ClientPeer m_syncPeer{FreeTcpPort()};
    const int m_serverPort = FreeTcpPort();
    const int m_com3ServerPort = FreeTcpPort();
    const int m_deadPeerPort = FreeTcpPort();
    // The UDP socket is opened at construction, and its local port becomes COM5's remote port.
    Descriptor m_udpPeer = UdpOn();
    int m_udpLocalPort = 0;
    Descriptor m_serverClient;
    // The application of each port, open or not.
    std::map<std::string, Descriptor> m_applications;
};

} // namespace

TEST_F(RandomLifecycleTest, EveryPortRecoversWithinTwoPassesWhateverTheOrderOfEvents) {
    const auto end = std::chrono::steady_clock::now() + TimeLimit;
    int steps = 0;
    for (; steps < StepLimit && std::chrono::steady_clock::now() < end; ++steps) {
        m_steps.emplace_back();
        // Each step does one to three actions, and after each one the event loop runs or not at
        // random. This way some actions reach the engine one at a time and others arrive together.
        for (int action = 1 + Pick(3); action > 0; --action) {
            RandomAction();
            if (Pick(2) == 0)
                QCoreApplication::processEvents();
        }
        // The first step that does not recover ends the run, after RecoversWithinTwoPasses has
        // reported the failure.
        if (!RecoversWithinTwoPasses())
            break;
    }
    std::printf("random lifecycle: %d steps\n", steps);
}
