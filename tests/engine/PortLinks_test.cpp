// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"

#include "CPortListModel.h"

// Ports at work on real pseudo-terminals and loopback peers.

TEST_F(EngineTest, TcpClientPortCarriesBytesBothWays) {
    MakeEngine();
    Descriptor listener = ListenOn();
    Descriptor peer;
    CVSPDataEx* port = CreateConnectedClient("COM3", listener, peer);
    ASSERT_NE(port, nullptr);
    // The link text is the state label, then the peer's address and the port's PeerPort, so it
    // follows whatever port the listener was given.
    EXPECT_EQ(RowText(*port, CPortListModel::LinkColumn),
              "[Connected] 127.0.0.1:" + std::to_string(port->PeerPort));

    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(application.IsOpen());
    // Bytes are sent only once the port reports the terminal opened, so the exchange does not race
    // the engine noticing the application.
    ASSERT_TRUE(WaitForOpened(*port));

    ASSERT_TRUE(application.Send("to the network"));
    EXPECT_EQ(peer.Receive(14), "to the network");
    ASSERT_TRUE(peer.Send("to the application"));
    EXPECT_EQ(application.Receive(18), "to the application");

    // 14 and 18 are the lengths of the two messages. portWritten is awaited because the
    // application can read its bytes before the counter moves. Once it holds, the other three
    // counters are checked directly: read from the terminal and sent to the peer match, and so do
    // received from the peer and written to the terminal.
    EXPECT_TRUE(WaitFor([&] { return port->Side().counters.portWritten == 18; }));
    EXPECT_EQ(port->Side().counters.portRead, 14u);
    EXPECT_EQ(port->Side().counters.netSent, 14u);
    EXPECT_EQ(port->Side().counters.netReceived, 18u);
}

TEST_F(EngineTest, BytesWrittenWhileTheLinkIsDownAreDroppedAndNotCounted) {
    MakeEngine();
    // Nothing listens on this port, so the first connect is refused and the link settles in
    // VSP_SOCKET_CLOSED.
    const int unusedPort = FreeTcpPort();
    CVSPDataEx* port = Create(ClientSettings("COM3", unusedPort));
    ASSERT_NE(port, nullptr);
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(WaitForOpened(*port));
    ASSERT_TRUE(WaitFor([&] { return port->SockState() == VSP_SOCKET_CLOSED; }));

    ASSERT_TRUE(application.Send("lost"));
    // The WaitFor is expected to time out: for 500 ms neither the read counter nor the queue
    // toward the network may move while the link is down.
    EXPECT_FALSE(WaitFor(
        [&] { return port->Side().counters.portRead != 0 || port->Side().PortToNetQueued() != 0; }, 500));
    // A count of zero shows the dropped bytes are not left pending in the device either, where
    // they could surface after the reconnect.
    EXPECT_EQ(port->Device()->GetInCount(), 0);

    // Once the link is up again, the dropped bytes do not follow the new ones.
    Descriptor listener = ListenOn(unusedPort);
    // A supervision pass is run by hand so the reconnect starts now instead of on a timer.
    m_engine->Supervisor().SupervisionTick();
    Descriptor peer = AcceptFrom(listener);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
    ASSERT_TRUE(application.Send("kept"));
    // Up to 8 bytes are asked for, so kept bytes would arrive as "lostkept". Exactly "kept" shows
    // the earlier write was discarded.
    EXPECT_EQ(peer.Receive(8, 1000), "kept");
}

TEST_F(EngineTest, RefusedConnectShowsTheErrorAndRetriesOnEverySupervisionPass) {
    MakeEngine();
    CVSPDataEx* port = Create(ClientSettings("COM3", FreeTcpPort()));
    ASSERT_NE(port, nullptr);
    // The system log is opened before any retry, so every retry line written below lands in the
    // file read at the end.
    port->PortLog().OpenSystemLog("COM3");
    ASSERT_TRUE(WaitFor([&] { return port->SockState() == VSP_SOCKET_CLOSED; }));
    EXPECT_EQ(port->Side().lastSockError, ECONNREFUSED);
    // The row shows the errno number in brackets, then its text; ECONNREFUSED gives "[111]
    // Connection refused".
    EXPECT_EQ(RowText(*port, CPortListModel::LinkColumn), "[111] Connection refused");

    // Each pass starts a fresh connect: the row switches to Connecting at once, during the tick,
    // and the refusal brings the link back to CLOSED before the next pass.
    for (int pass = 1; pass <= 2; ++pass) {
        m_engine->Supervisor().SupervisionTick();
        // rfind with position 0 only matches at the start, so comparing it to 0 is a prefix test
        // that ignores the peer's port number.
        EXPECT_EQ(RowText(*port, CPortListModel::LinkColumn).rfind("[Connecting] 127.0.0.1:", 0), 0u);
        ASSERT_TRUE(WaitFor([&] { return port->SockState() == VSP_SOCKET_CLOSED; }));
    }
    const std::string log = ReadWholeFile(port->PortLog().SystemLogPath());
    std::size_t retries = 0;
    // The search restarts one character past each hit, counting every retry line. Two passes must
    // give exactly two, so the first, unprompted connect does not write a retry line.
    for (std::size_t at = log.find("[TCP] Retry to connect.\r\n"); at != std::string::npos;
         at = log.find("[TCP] Retry to connect.\r\n", at + 1))
        ++retries;
    EXPECT_EQ(retries, 2u);
}

TEST_F(EngineTest, TcpServerPortServesOneClientAndListensAgainWhenItLeaves) {
    MakeEngine();
    const int localPort = FreeTcpPort();
    CVSPDataEx* port = Create(ServerSettings("COM4", localPort));
    ASSERT_NE(port, nullptr);
    // The listen text carries only the local port; a server has no peer until a client arrives.
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));
    EXPECT_EQ(RowText(*port, CPortListModel::LinkColumn), "[Listening] " + std::to_string(localPort));
    Descriptor application = OpenSerial(LinkPath("COM4"));
    ASSERT_TRUE(WaitForOpened(*port));

    Descriptor client = ConnectTo(localPort);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
    // The link is up before the engine hears of the accepted client and shows it.
    EXPECT_TRUE(WaitFor([&] {
        return RowText(*port, CPortListModel::LinkColumn).rfind("[Connected] 127.0.0.1:", 0) == 0u;
    })) << RowText(*port, CPortListModel::LinkColumn);
    // The port serves one client at a time, so a second connect while the first is held is closed
    // by the port.
    Descriptor second = ConnectTo(localPort);
    EXPECT_TRUE(second.WaitClosed());

    ASSERT_TRUE(client.Send("ping"));
    EXPECT_EQ(application.Receive(4), "ping");
    ASSERT_TRUE(application.Send("pong"));
    EXPECT_EQ(client.Receive(4), "pong");

    client.Close();
    // Once the only client leaves, the port listens again and the row returns to its listen text;
    // a third client is then taken.
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));
    EXPECT_EQ(RowText(*port, CPortListModel::LinkColumn), "[Listening] " + std::to_string(localPort));
    Descriptor third = ConnectTo(localPort);
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
}

TEST_F(EngineTest, UdpPortCarriesDatagramsBothWaysAndLargeOnesWhole) {
    MakeEngine();
    Descriptor peer = UdpOn();
    // A UDP socket is bound and closed only to learn a free local port number for the engine to
    // bind.
    Descriptor probe = UdpOn();
    const int localPort = LocalPortOf(probe.Fd());
    probe.Close();
    CVSPDataEx* port = Create(UdpSettings("COM5", LocalPortOf(peer.Fd()), localPort));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_UDP_OPEN));
    Descriptor application = OpenSerial(LinkPath("COM5"));
    ASSERT_TRUE(WaitForOpened(*port));

    ASSERT_TRUE(application.Send("out"));
    EXPECT_EQ(peer.Receive(3), "out");

    // Larger than the write buffer: it reaches the application whole and in order.
    std::string large(20000, '\0');
    // The repeating a–z pattern makes any lost, doubled or reordered byte change the received
    // text.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(SendDatagram(peer, "in", localPort));
    ASSERT_TRUE(SendDatagram(peer, large, localPort));
    // Both datagrams must arrive back to back in send order: the 2-byte one first, then all 20000
    // bytes unsplit by the smaller write buffer.
    EXPECT_EQ(application.Receive(2 + large.size()), "in" + large);
}

TEST_F(EngineTest, StopClosesTheLinkAndStartOpensItAgain) {
    MakeEngine();
    Descriptor listener = ListenOn();
    Descriptor peer;
    CVSPDataEx* port = CreateConnectedClient("COM3", listener, peer);
    ASSERT_NE(port, nullptr);

    m_engine->StopPort(port->VspId);
    EXPECT_EQ(port->VspState(), VSP_STOP);
    EXPECT_EQ(port->SockState(), VSP_SOCKET_NOT_CONNECTED);
    EXPECT_TRUE(peer.WaitClosed());
    const CPortListModel& rows = m_engine->Rows();
    // Image 3 is the link image of a stopped port, as ImagesFollowPortStateAndBypass also expects.
    EXPECT_EQ(rows.data(rows.index(RowOf(*port), CPortListModel::LinkColumn), CPortListModel::ImageRole), 3);
    // Supervision leaves a stopped port alone.
    m_engine->Supervisor().SupervisionTick();
    EXPECT_EQ(port->SockState(), VSP_SOCKET_NOT_CONNECTED);
    // A repeated stop is refused through the result's refusal and text, not through a warning to
    // the notifier.
    const CommandResult stoppedAgain = m_engine->StopPort(port->VspId);
    EXPECT_EQ(stoppedAgain.refusal, CommandRefusal::AlreadyStopped);
    EXPECT_EQ(stoppedAgain.Text(),
              "The port is already stopped or in waiting state for closing TCP/IP socket.");
    EXPECT_TRUE(m_notifier.warnings.empty());

    EXPECT_TRUE(m_engine->StartPort(port->VspId));
    // A started port with no application holding the terminal is VSP_CLOSED; the link is opened
    // again at once, so the listener gets a new connection.
    EXPECT_EQ(port->VspState(), VSP_CLOSED);
    Descriptor again = AcceptFrom(listener);
    EXPECT_TRUE(again.IsOpen());
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
    const CommandResult startedAgain = m_engine->StartPort(port->VspId);
    EXPECT_EQ(startedAgain.refusal, CommandRefusal::AlreadyStarted);
    EXPECT_EQ(startedAgain.Text(), "The port is already started.");
    EXPECT_TRUE(m_notifier.warnings.empty());
}

TEST_F(EngineTest, DeletingCheckedPortsKeepsTheOpenOneUnchecked) {
    MakeEngine();
    CVSPDataEx* open = Create(ServerSettings("COM3", FreeTcpPort()));
    CVSPDataEx* closed = Create(ServerSettings("COM4", FreeTcpPort()));
    ASSERT_TRUE(open && closed);
    const int closedId = closed->VspId;
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(WaitForOpened(*open));
    m_engine->Rows().SetChecked(RowOf(*open), true);
    m_engine->Rows().SetChecked(RowOf(*closed), true);

    // COM3 is held open by the application, so the delete leaves it in the engine, on disk and in
    // the store. It only clears its tick, while COM4 is removed from all three.
    ASSERT_TRUE(DeleteChecked());
    ASSERT_TRUE(WaitFor([&] { return !m_engine->JobInProgress(); }));
    EXPECT_EQ(m_engine->Find(closedId), nullptr);
    EXPECT_FALSE(std::filesystem::exists(LinkPath("COM4")));
    EXPECT_EQ(m_store->PortKeyNames(), std::vector<std::string>{"COM3"});
    ASSERT_EQ(m_engine->Rows().RowCount(), 1);
    EXPECT_FALSE(m_engine->Rows().IsChecked(0));
    EXPECT_FALSE(m_engine->BatchRunning());
    EXPECT_TRUE(std::filesystem::exists(LinkPath("COM3")));
}

TEST_F(EngineTest, BypassPairForwardsBetweenTwoPeersWithACopyToTheApplication) {
    MakeEngine();
    Descriptor listenerA = ListenOn(), listenerB = ListenOn();
    Descriptor peerA, peerB;
    CVSPDataEx* a = CreateConnectedClient("COM3", listenerA, peerA);
    CVSPDataEx* b = CreateConnectedClient("COM4", listenerB, peerB);
    ASSERT_TRUE(a && b);
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(WaitForOpened(*a));

    // The first name is given in lower case, yet both sides pair up. COM4 records the partner as
    // "COM3", so names are matched regardless of case and stored as the ports spell them.
    m_engine->SetBypassPair(true, "com3", "COM4");
    EXPECT_EQ(a->BypassPeer(), b);
    EXPECT_EQ(b->BypassPortName, "COM3");
    ASSERT_TRUE(peerA.Send("from A"));
    EXPECT_EQ(peerB.Receive(6), "from A");
    // Bytes from peer A reach peer B, and a copy reaches the application on A's terminal.
    EXPECT_EQ(application.Receive(6), "from A");
    ASSERT_TRUE(peerB.Send("from B"));
    EXPECT_EQ(peerA.Receive(6), "from B");
    // What the application writes to a bypassed port goes nowhere.
    ASSERT_TRUE(application.Send("dropped"));
    // The device's pending count must fall to zero first, so the bytes were taken and dropped, not
    // merely not yet read, before the peers are checked for nothing.
    ASSERT_TRUE(WaitFor([&] { return a->Device()->GetInCount() == 0; }));
    std::string nothing;
    peerA.ReadAvailable(nothing);
    peerB.ReadAvailable(nothing);
    EXPECT_EQ(nothing, "");

    // Deleting one side leaves the other unpaired, in the store too.
    application.Close();
    ASSERT_TRUE(WaitFor([&] { return a->VspState() == VSP_CLOSED; }));
    m_engine->Rows().SetChecked(RowOf(*a), true);
    ASSERT_TRUE(DeleteChecked());
    ASSERT_TRUE(WaitFor([&] { return !m_engine->JobInProgress(); }));
    EXPECT_EQ(b->Bypass, 0);
    EXPECT_EQ(b->BypassPeer(), nullptr);
    CVSPDataBasic stored;
    m_store->ReadPort("COM4", stored);
    EXPECT_EQ(stored.Bypass, 0);
    EXPECT_EQ(stored.BypassPortName, "");
}

TEST_F(EngineTest, ExitDeletesEveryLinkAndLeavesTheStore) {
    MakeEngine();
    ASSERT_TRUE(Create(ServerSettings("COM3", FreeTcpPort())));
    ASSERT_TRUE(Create(ClientSettings("COM4", FreeTcpPort())));
    bool finished = false;
    QObject::connect(m_engine.get(), &CPortEngine::ExitFinished, [&] { finished = true; });
    m_engine->DeleteAllAtExit();
    ASSERT_TRUE(WaitFor([&] { return finished; }));
    EXPECT_EQ(m_engine->Rows().RowCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(LinkPath("COM3")));
    EXPECT_FALSE(std::filesystem::exists(LinkPath("COM4")));
    // Exit removes every row and link path but keeps both ports' keys in the store, so they are
    // loaded again at the next start.
    EXPECT_EQ(m_store->CountPortKeys(), 2);
}

TEST_F(EngineTest, StartUpLoadsStoredPortsSortedWithTheirBypassPartners) {
    // The ports are stored out of order, with COM10 and COM2 naming each other as bypass partners
    // and COM1 unpaired.
    for (const char* name : {"COM10", "COM2", "COM1"}) {
        PageSettings settings = ServerSettings(name, FreeTcpPort());
        if (std::string(name) != "COM1") {
            settings.Bypass = true;
            settings.BypassPortName = std::string(name) == "COM10" ? "COM2" : "COM10";
        }
        m_store->SavePort(*settings.Page());
    }
    ASSERT_TRUE(StartEngineOnTheStore());
    std::vector<std::string> order;
    for (int row = 0; row < m_engine->Rows().RowCount(); ++row)
        order.push_back(m_engine->Find(m_engine->Rows().VspIdAt(row))->PortName);
    // Rows follow PortNameLess, shorter names first, so COM2 comes before COM10 although "COM10"
    // is smaller by characters alone.
    EXPECT_EQ(order, (std::vector<std::string>{"COM1", "COM2", "COM10"}));
    EXPECT_EQ(m_engine->FindByPortName("COM2")->BypassPeer(), m_engine->FindByPortName("COM10"));
    EXPECT_EQ(m_engine->FindByPortName("COM1")->BypassPeer(), nullptr);
    EXPECT_TRUE(WaitForSockState(*m_engine->FindByPortName("COM1"), VSP_SOCKET_LISTENING));
    EXPECT_FALSE(m_engine->JobInProgress());
}

TEST_F(EngineTest, StartUpWithNoStoredPortsStartsNoJob) {
    MakeEngine();
    m_engine->Start();
    EXPECT_FALSE(m_engine->JobInProgress());
    EXPECT_EQ(m_engine->Rows().RowCount(), 0);
}

TEST_F(EngineTest, TheRowNamesTheProgramThatOpenedThePortOnceItIsFoundAndForgetsItAtTheClose) {
    MakeEngine();
    const Descriptor listener = ListenOn();
    Descriptor peer;
    CVSPDataEx* port = CreateConnectedClient("COM3", listener, peer);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(RowText(*port, CPortListModel::ProgramColumn), "");
    // The test process itself opens the terminal, so its executable's file name is what the
    // program column must show.
    const std::string self = QCoreApplication::applicationFilePath().section('/', -1).toStdString();
    // Two rounds show the name is found again after it was forgotten at the previous close.
    for (int open = 0; open < 2; ++open) {
        Descriptor application = OpenSerial(LinkPath("COM3"));
        ASSERT_TRUE(application.IsOpen());
        EXPECT_TRUE(WaitFor([&] { return RowText(*port, CPortListModel::ProgramColumn) == self; }));
        application.Close();
        EXPECT_TRUE(WaitFor([&] { return RowText(*port, CPortListModel::ProgramColumn).empty(); }));
    }
}
