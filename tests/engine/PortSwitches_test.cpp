// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"
#include "LineRate.h"

#include "CPortListModel.h"

#include <cstdio>
#include <filesystem>

// A port created with Sync has no link while no application holds its device. Opening the device
// brings it to listening, and closing it brings it back to not connected.
TEST_F(EngineTest, SyncPortFollowsItsApplicationsOpenAndClose) {
    MakeEngine();
    PageSettings settings = ServerSettings("COM3", FreeTcpPort());
    CVSPDataEx* port = nullptr;
    {
        // The page lives only inside this block, so the port pointer is looked up before the block
        // ends and is checked only afterwards.
        auto page = settings.Page();
        page->Sync = true;
        ASSERT_TRUE(m_engine->CreatePort(*page));
        // CreatePort starts a job, so the port is looked up only after the job has ended.
        ASSERT_TRUE(WaitFor([&] { return !m_engine->JobInProgress(); }));
        port = m_engine->FindByPortName("COM3");
    }
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->SockState(), VSP_SOCKET_NOT_CONNECTED);

    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));
    // rfind with position 0 matches only at the start, so this checks that the link column text
    // begins with "[Listening]".
    EXPECT_EQ(RowText(*port, CPortListModel::LinkColumn).rfind("[Listening]", 0), 0u);
    application.Close();
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_NOT_CONNECTED));
    EXPECT_EQ(RowText(*port, CPortListModel::LinkColumn).rfind("[Not Connected]", 0), 0u);
    // Nobody holds the port: supervision does not reopen it.
    m_engine->Supervisor().SupervisionTick();
    EXPECT_EQ(port->SockState(), VSP_SOCKET_NOT_CONNECTED);
}

// The name is given in lower case when logging is switched on and in upper case when it is
// switched off, and the test expects both to reach COM3.
TEST_F(EngineTest, LogSwitchOpensAndClosesBothFilesAndIsSaved) {
    MakeEngine();
    CVSPDataEx* port = Create(ServerSettings("COM3", FreeTcpPort()));
    ASSERT_NE(port, nullptr);

    m_engine->SetLogFiles(true, "com3");
    EXPECT_TRUE(port->PortLog().IsDataLogOpen());
    EXPECT_TRUE(port->PortLog().IsSystemLogOpen());
    EXPECT_TRUE(std::filesystem::exists(port->PortLog().DataLogPath()));
    CVSPDataBasic stored;
    // Reading the port back from the store shows that the switch was saved as well as applied.
    m_store->ReadPort("COM3", stored);
    EXPECT_EQ(stored.LogData, 1);
    EXPECT_EQ(stored.LogSystem, 1);

    m_engine->SetLogFiles(false, "COM3");
    EXPECT_FALSE(port->PortLog().IsDataLogOpen());
    EXPECT_FALSE(port->PortLog().IsSystemLogOpen());
    // The same record is read again, and after the switch-off only LogData is checked.
    m_store->ReadPort("COM3", stored);
    EXPECT_EQ(stored.LogData, 0);
}

TEST_F(EngineTest, BaudRateEmulationSwitchIsSavedAndLogged) {
    MakeEngine();
    CVSPDataEx* port = Create(ServerSettings("COM3", FreeTcpPort()));
    ASSERT_NE(port, nullptr);
    // The system log is opened before the switch so that the switch's trace line can be read from
    // it.
    port->PortLog().OpenSystemLog("COM3");

    m_engine->SetStrictBaudrate(true, "COM3");
    EXPECT_EQ(port->StrictBaudrate, 1);
    CVSPDataBasic stored;
    m_store->ReadPort("COM3", stored);
    EXPECT_EQ(stored.StrictBaudrate, 1);
    EXPECT_NE(ReadWholeFile(port->PortLog().SystemLogPath()).find("SetStrictBaudrate : [ON] [SUCCESS]\r\n"),
              std::string::npos);
    EXPECT_TRUE(m_notifier.errors.empty());
    // An unknown name changes nothing.
    EXPECT_EQ(m_engine->SetStrictBaudrate(false, "COM99").refusal, CommandRefusal::NoSuchPort);
    EXPECT_EQ(port->StrictBaudrate, 1);
}

// The slot connected to DeletionFinished calls CreatePort from inside the signal, and the test
// expects that call to be accepted. So the deletion job must already count as ended when the
// signal is emitted.
TEST_F(EngineTest, AListenerMayStartTheNextJobWhenOneEnds) {
    MakeEngine();
    CVSPDataEx* port = Create(ServerSettings("COM3", FreeTcpPort()));
    ASSERT_NE(port, nullptr);
    // Checking COM3's row is what makes DeleteChecked delete it.
    m_engine->Rows().SetChecked(RowOf(*port), true);
    const PageSettings next = ServerSettings("COM4", FreeTcpPort());
    QObject::connect(m_engine.get(), &CPortEngine::DeletionFinished,
                     [&] { EXPECT_TRUE(m_engine->CreatePort(*next.Page())); });

    ASSERT_TRUE(DeleteChecked());
    EXPECT_TRUE(
        WaitFor([&] { return m_engine->FindByPortName("COM4") != nullptr && !m_engine->JobInProgress(); }));
    EXPECT_EQ(m_engine->FindByPortName("COM3"), nullptr);
}

TEST_F(EngineTest, LogSwitchedOnForTwoPortsLogsTheNextDataOfEach) {
    MakeEngine();
    Descriptor listeners[] = {ListenOn(), ListenOn()};
    const std::string names[] = {"COM3", "COM4"};
    const std::string payloads[] = {"alpha-bytes", "bravo-bytes"};
    for (int i = 0; i < 2; ++i) {
        Descriptor peer;
        // Each port gets its own listener, peer, application and payload, and logging is switched
        // on only once the port is opened.
        CVSPDataEx* port = CreateConnectedClient(names[i], listeners[i], peer);
        ASSERT_NE(port, nullptr);
        Descriptor application = OpenSerial(LinkPath(names[i]));
        ASSERT_TRUE(WaitForOpened(*port));

        m_engine->SetLogFiles(true, names[i]);
        ASSERT_TRUE(std::filesystem::exists(port->PortLog().DataLogPath()));
        ASSERT_TRUE(std::filesystem::exists(port->PortLog().SystemLogPath()));
        ASSERT_TRUE(peer.Send(payloads[i]));
        EXPECT_EQ(application.Receive(payloads[i].size()), payloads[i]);
        const std::string dataLog = port->PortLog().DataLogPath();
        EXPECT_TRUE(
            WaitFor([&] { return ReadWholeFile(dataLog).find("| " + payloads[i]) != std::string::npos; }));
        // Both payloads are 11 bytes long ("alpha-bytes" and "bravo-bytes"), so the same count
        // line is expected in each port's data log.
        EXPECT_NE(ReadWholeFile(dataLog).find("[TCP->VSP : 11]"), std::string::npos);
    }
}

TEST_F(EngineTest, BaudRateEmulationPacesBothDirectionsOfAPortToItsLineRate) {
    MakeEngine();
    Descriptor listener = ListenOn();
    Descriptor peer;
    CVSPDataEx* port = CreateConnectedClient("COM3", listener, peer);
    ASSERT_NE(port, nullptr);
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(SetAnyLineRate(application.Fd(), 9600));
    // Emulation is switched on only after the device reports 9600, so the pacing starts from that
    // rate.
    ASSERT_TRUE(
        WaitFor([&] { return port->VspState() == VSP_OPENED && port->Device()->GetBaudRate() == 9600; }));

    m_engine->SetStrictBaudrate(true, "COM3");
    const double lineRate = 960.0; // 8N1: ten bits a character
    // Two seconds of line time, so timer granularity cannot matter.
    const std::string data(1920, 'U');
    ASSERT_TRUE(peer.Send(data));
    // The two directions are measured one after the other: peer to application first, then the
    // same amount back from the application to the peer.
    const double toApplication = ArrivalRate(application, data.size());
    ASSERT_TRUE(application.Send(data));
    const double fromApplication = ArrivalRate(peer, data.size());
    std::printf("[ figures  ] 9600 baud, line %.0f B/s: to application %.1f B/s (%.2f %%), "
                "from application %.1f B/s (%.2f %%)\n",
                lineRate, toApplication, 100 * toApplication / lineRate, fromApplication,
                100 * fromApplication / lineRate);
    EXPECT_TRUE(PacedToLineRate(toApplication, lineRate)) << toApplication;
    EXPECT_TRUE(PacedToLineRate(fromApplication, lineRate)) << fromApplication;
}
