// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"

#include "CPortListModel.h"

#include <array>

namespace {

// Two TCP client ports, each connected to a loopback peer of its own.
class BypassPairTest : public EngineTest {
protected:
    void MakeConnectedPorts() {
        MakeEngine();
        // Each port is a client of its own listener, and the accepted ends become m_peerA and
        // m_peerB.
        m_a = CreateConnectedClient("COM3", m_listenerA, m_peerA);
        m_b = CreateConnectedClient("COM4", m_listenerB, m_peerB);
        ASSERT_TRUE(m_a && m_b);
    }
    // This reads the image of the port's row in the list model. The tests expect 4 while the port
    // is paired and 0 when it is not.
    int PortImage(const CVSPDataEx& port) const {
        const CPortListModel& rows = m_engine->Rows();
        return rows.data(rows.index(RowOf(port), CPortListModel::PortColumn), CPortListModel::ImageRole)
            .toInt();
    }
    // This reads what the store holds, not the live port, so tests check what persists.
    std::unique_ptr<CVSPDataBasic> Stored(const std::string& name) const {
        auto stored = std::make_unique<CVSPDataBasic>();
        m_store->ReadPort(name, *stored);
        return stored;
    }
    void ExpectForwardingBothWays() {
        ASSERT_TRUE(m_peerA.Send("from A"));
        // The 6 is the length of "from A". The bytes one peer sends come out at the other peer.
        EXPECT_EQ(m_peerB.Receive(6), "from A");
        ASSERT_TRUE(m_peerB.Send("from B"));
        EXPECT_EQ(m_peerA.Receive(6), "from B");
    }

    Descriptor m_listenerA = ListenOn();
    Descriptor m_listenerB = ListenOn();
    Descriptor m_peerA, m_peerB;
    CVSPDataEx* m_a = nullptr;
    CVSPDataEx* m_b = nullptr;
};

TEST_F(BypassPairTest, MakingAPairForwardsBetweenThePeersAndRemovingItStopsTheForwarding) {
    MakeConnectedPorts();

    m_engine->SetBypassPair(true, "COM3", "COM4");
    // Pairing sets the image of both rows and stores each port's partner name in the other's
    // entry.
    EXPECT_EQ(PortImage(*m_a), 4);
    EXPECT_EQ(PortImage(*m_b), 4);
    EXPECT_EQ(Stored("COM3")->BypassPortName, "COM4");
    EXPECT_EQ(Stored("COM4")->BypassPortName, "COM3");
    ExpectForwardingBothWays();

    m_engine->SetBypassPair(false, "COM3", "COM4");
    EXPECT_EQ(PortImage(*m_a), 0);
    EXPECT_EQ(PortImage(*m_b), 0);
    EXPECT_EQ(Stored("COM3")->Bypass, 0);
    EXPECT_EQ(Stored("COM4")->BypassPortName, "");
    // The peer's bytes now go to the port's own application, and nothing more to the other peer.
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(WaitForOpened(*m_a));
    ASSERT_TRUE(m_peerA.Send("own port"));
    EXPECT_EQ(application.Receive(8), "own port");
    std::string leaked;
    m_peerB.ReadAvailable(leaked);
    EXPECT_EQ(leaked, "");
}

TEST_F(BypassPairTest, PairMadeBeforeARestartForwardsAfterIt) {
    MakeConnectedPorts();
    m_engine->SetBypassPair(true, "COM3", "COM4");
    bool exited = false;
    // DeleteAllAtExit finishes asynchronously, so the test waits for ExitFinished before building
    // a new engine from the store.
    QObject::connect(m_engine.get(), &CPortEngine::ExitFinished, [&] { exited = true; });
    ASSERT_TRUE(m_engine->DeleteAllAtExit());
    ASSERT_TRUE(WaitFor([&] { return exited; }));

    ASSERT_TRUE(StartEngineOnTheStore());
    // The pointers from the old engine are looked up again in the new one.
    m_a = m_engine->FindByPortName("COM3");
    m_b = m_engine->FindByPortName("COM4");
    ASSERT_TRUE(m_a && m_b);
    // The restarted clients dial the same listeners again, so the new connections replace the old
    // peers.
    m_peerA = AcceptFrom(m_listenerA);
    m_peerB = AcceptFrom(m_listenerB);
    ASSERT_TRUE(WaitForSockState(*m_a, VSP_SOCKET_CONNECTED) && WaitForSockState(*m_b, VSP_SOCKET_CONNECTED));
    EXPECT_EQ(PortImage(*m_a), 4);
    EXPECT_EQ(PortImage(*m_b), 4);
    ExpectForwardingBothWays();
}

TEST_F(BypassPairTest, APortJoinsOnePairAtATimeAndNeverItself) {
    MakeConnectedPorts();
    CVSPDataEx* c = Create(ServerSettings("COM5", FreeTcpPort()));
    ASSERT_NE(c, nullptr);
    m_engine->SetBypassPair(true, "COM3", "COM4");

    // Pairing COM5 with COM3 takes COM3 out of its pair with COM4. COM4 is left unpaired in
    // memory, in the store and in its row image.
    m_engine->SetBypassPair(true, "COM5", "COM3");
    EXPECT_EQ(m_a->BypassPeer(), c);
    EXPECT_EQ(c->BypassPeer(), m_a);
    EXPECT_EQ(m_b->Bypass, 0);
    EXPECT_EQ(m_b->BypassPeer(), nullptr);
    EXPECT_EQ(Stored("COM4")->Bypass, 0);
    EXPECT_EQ(PortImage(*m_b), 0);

    // "com4" counts as COM4 itself, so the pair is refused.
    m_engine->SetBypassPair(true, "COM4", "com4");
    EXPECT_EQ(m_b->Bypass, 0);
    EXPECT_EQ(Stored("COM4")->Bypass, 0);
    // A pair needs two ports the table holds; a pair whose other port is gone can still be removed.
    m_engine->SetBypassPair(true, "COM4", "COM99");
    EXPECT_EQ(m_b->Bypass, 0);
    // COM5's partner name is set by hand to a port the table does not hold. The removal below must
    // still clear COM5 alone.
    c->BypassPortName = "COM99";
    m_engine->SetBypassPair(false, "COM5", "COM99");
    EXPECT_EQ(c->Bypass, 0);
    EXPECT_EQ(Stored("COM5")->Bypass, 0);
    EXPECT_EQ(m_a->Bypass, 1) << "COM5 no longer named COM3 its partner";
}

} // namespace

TEST_F(EngineTest, OnlyStoredPairsOfTwoPortsNamingEachOtherAreJoined) {
    struct Entry {
        const char* name;
        const char* partner;
        const char* logged; // why the entry stays apart, or nullptr when it is joined
    };
    // These entries are saved straight to the store. Only COM5 and COM6, which name each other,
    // are joined; each other entry logs why it stays apart.
    const Entry entries[] = {
        {"COM3", "com3", "[COM3] The bypass partner \"com3\" is the port itself"},
        {"COM4", "COM5", "[COM4] The bypass partner \"COM5\" does not name this port back"},
        {"COM5", "COM6", nullptr},
        {"COM6", "COM5", nullptr},
        {"COM7", "COM99", "[COM7] The bypass partner \"COM99\" is not a listed port"},
    };
    for (const Entry& entry : entries) {
        // Each entry gets its own free TCP port, so the servers do not clash.
        PageSettings settings = ServerSettings(entry.name, FreeTcpPort());
        settings.Bypass = true;
        settings.BypassPortName = entry.partner;
        m_store->SavePort(*settings.Page());
    }
    ASSERT_TRUE(StartEngineOnTheStore());

    const std::string log = ReadWholeFile(m_programLog->SystemLogPath());
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        const CVSPDataEx* port = m_engine->FindByPortName(entry.name);
        ASSERT_NE(port, nullptr);
        // A joined port points at its partner's live port, and a refused one has no peer.
        EXPECT_EQ(port->BypassPeer(), entry.logged ? nullptr : m_engine->FindByPortName(entry.partner));
        if (entry.logged) {
            EXPECT_NE(log.find(std::string(entry.logged) + ": the pair is not joined.\r\n"),
                      std::string::npos)
                << log;
        }
    }
    // The store keeps what it held: the bypass manager still shows the entries, for the user to remove.
    CVSPDataBasic stored;
    m_store->ReadPort("COM3", stored);
    EXPECT_EQ(stored.Bypass, 1);
}

// Each datagram one peer sends leaves the other port as one datagram of its own: never joined to the ones
// queued with it, and a large one never cut into parts.
TEST_F(EngineTest, DatagramsCrossABypassPairOneByOne) {
    MakeEngine();
    // peerA and peerB act as the remote ends of COM3 and COM4.
    Descriptor peerA = UdpOn();
    Descriptor peerB = UdpOn();
    std::array<int, 2> localPorts{};
    {
        // These probe sockets only find two free local UDP ports. They close at the end of the
        // block, so the engine's ports can bind them.
        Descriptor probeA = UdpOn();
        Descriptor probeB = UdpOn();
        localPorts = {LocalPortOf(probeA.Fd()), LocalPortOf(probeB.Fd())};
    }
    CVSPDataEx* a = Create(UdpSettings("COM3", LocalPortOf(peerA.Fd()), localPorts[0]));
    CVSPDataEx* b = Create(UdpSettings("COM4", LocalPortOf(peerB.Fd()), localPorts[1]));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(WaitForSockState(*a, VSP_SOCKET_UDP_OPEN) && WaitForSockState(*b, VSP_SOCKET_UDP_OPEN));
    m_engine->SetBypassPair(true, "COM3", "COM4");

    // The list mixes a 30000-byte datagram with short ones, and 20 more small ones queue up behind
    // it.
    std::vector<std::string> sent = {"one", "two", std::string(30000, 'L'), "three"};
    for (int i = 0; i < 20; ++i)
        sent.push_back("small " + std::to_string(i));
    for (const std::string& datagram : sent)
        ASSERT_TRUE(SendDatagram(peerA, datagram, localPorts[0]));
    std::vector<std::string> received;
    // Each recv takes one whole datagram, so received gets one entry per datagram. If the wait
    // times out, the comparison below shows what is missing.
    WaitFor([&] {
        char buffer[65536];
        for (ssize_t n; (n = ::recv(peerB.Fd(), buffer, sizeof buffer, 0)) > 0;)
            received.emplace_back(buffer, static_cast<std::size_t>(n));
        return received.size() >= sent.size();
    });
    // The comparison checks the order as well as the count and the contents.
    EXPECT_EQ(received, sent);
}
