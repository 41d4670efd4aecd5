// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortLink.h"
#include "CTelComPort.h"
#include "ComPortCommandBytes.h"
#include "EngineFixture.h"
#include "PortDeviceDouble.h"

#include <functional>
#include <vector>

// What an application does to a Telnet COM port, carried by the real engine and link to a TCP peer on
// 127.0.0.1 that records every byte. A pseudo-terminal cannot raise DTR, RTS or BREAK on its own, so the
// port device here is a double that the test drives as the application would.

namespace {

using serial::Parity;
using serial::StopBits;

// The line format chosen for the far end: data size and parity, nothing for the values left unset (0).
std::string FarEndCommands(int dataBits, int parity) {
    return (dataBits ? ComPortCommand(2, {dataBits}) : "") + (parity ? ComPortCommand(3, {parity}) : "");
}

// What a connect or an open sends for an open port: DTR, RTS, baud rate, the far-end line format when one
// is chosen, stop size.
std::string PortStateCommands(int dtr, int rts, int baud, int stopSize, int farDataBits = 0,
                              int farParity = 0) {
    return ComPortCommand(5, {dtr}) + ComPortCommand(5, {rts}) +
           ComPortCommand(1, {baud >> 24 & 0xFF, baud >> 16 & 0xFF, baud >> 8 & 0xFF, baud & 0xFF}) +
           FarEndCommands(farDataBits, farParity) + ComPortCommand(4, {stopSize});
}

// True when the lines appear in the text in this order.
bool ContainsInOrder(const std::string& text, const std::vector<std::string>& lines) {
    std::size_t from = 0;
    for (const std::string& line : lines) {
        from = text.find(line, from);
        if (from == std::string::npos)
            return false;
        from += line.size();
    }
    return true;
}

class SerialEventRoutingTest : public EngineTest {
protected:
    // A Telnet COM port with data and system logs towards the recording listener; the application has
    // it open from the start unless `openAtStart` is false.
    CVSPDataEx* MakeTelComPort(bool openAtStart, int sync, int farDataBits = 0, int farParity = 0) {
        MakeEngine([this, openAtStart](int id, PortDeviceEvents& events) {
            auto made = std::make_unique<DrivenPortDeviceDouble>(id, events);
            made->opened = openAtStart;
            application = made.get();
            return made;
        });
        if (silenceLimitMs != 0)
            m_engine->Supervisor().SetSilenceLimit(silenceLimitMs);
        listener = ListenOn();
        CVSPDataBasic page;
        page.PortName = "COM7";
        page.VspMode = PortMode::TcpClient;
        page.PeerName = "127.0.0.1";
        page.PeerPort = LocalPortOf(listener.Fd());
        page.TelComUse = true;
        page.LogData = true;
        page.LogSystem = true;
        page.Sync = sync;
        page.FarEndDataBits = farDataBits;
        page.FarEndParity = farParity;
        if (!m_engine->CreatePort(page) || !WaitFor([&] { return !m_engine->JobInProgress(); }))
            return nullptr;
        return m_engine->FindByPortName("COM7");
    }

    // Accepts the port's connection and checks it began with the offer of COM port control and the open
    // port's settings.
    void AcceptWithPortState(const CVSPDataEx& port, const std::string& expected) {
        peer = AcceptFrom(listener);
        ASSERT_TRUE(peer.IsOpen());
        ASSERT_TRUE(WaitForSockState(port, VSP_SOCKET_CONNECTED));
        ASSERT_EQ(peer.Receive(ComPortOffer.size() + expected.size()), ComPortOffer + expected);
    }

    std::string DataLog(CVSPDataEx& port) const { return ReadWholeFile(port.PortLog().DataLogPath()); }
    std::string SystemLog(CVSPDataEx& port) const { return ReadWholeFile(port.PortLog().SystemLogPath()); }

    DrivenPortDeviceDouble* application = nullptr;
    // When set, the limit for a peer's first negotiation instead of the program's.
    int silenceLimitMs = 0;
    Descriptor listener;
    Descriptor peer;
};

} // namespace

TEST_F(SerialEventRoutingTest, ConnectedPortSendsEachApplicationEventAsItsCommandAndLogsIt) {
    CVSPDataEx* port = MakeTelComPort(true, 0);
    ASSERT_NE(port, nullptr);
    AcceptWithPortState(*port, PortStateCommands(8, 11, 9600, 1));
    struct Case {
        std::function<void(DrivenPortDeviceDouble&)> act;
        std::string bytes;
        std::vector<std::string> logLines;
    };
    const std::vector<Case> cases = {
        {[](DrivenPortDeviceDouble& a) { a.SetDtr(false); },
         ComPortCommand(5, {9}),
         {"OnDTR [0]\r\n", "[TELCOM] VSP->TCP OnDTR [0]\r\n"}},
        {[](DrivenPortDeviceDouble& a) { a.SetDtr(true); },
         ComPortCommand(5, {8}),
         {"[TELCOM] VSP->TCP OnDTR [1]\r\n"}},
        {[](DrivenPortDeviceDouble& a) { a.SetRts(false); },
         ComPortCommand(5, {12}),
         {"OnRTS [0]\r\n", "[TELCOM] VSP->TCP OnRTS [0]\r\n"}},
        {[](DrivenPortDeviceDouble& a) { a.SetRts(true); },
         ComPortCommand(5, {11}),
         {"[TELCOM] VSP->TCP OnRTS [1]\r\n"}},
        {[](DrivenPortDeviceDouble& a) { a.Break(true); },
         ComPortCommand(5, {5}),
         {"OnBreak [1]\r\n", "[TELCOM] VSP->TCP OnBreak [1]\r\n"}},
        {[](DrivenPortDeviceDouble& a) { a.Break(false); },
         ComPortCommand(5, {6}),
         {"[TELCOM] VSP->TCP OnBreak [0]\r\n"}},
        // 7 data bits, even parity, two stop bits: only the stop bits are the application's to pass on.
        {[](DrivenPortDeviceDouble& a) { a.SetFraming(StopBits::Two, Parity::Even, 7); },
         ComPortCommand(4, {2}),
         {"OnLineControl StpBts:0x2, Prty:0x2, WrdLen:0x7 \r\n",
          "[TELCOM] VSP->TCP OnLineControl StopBit [2]\r\n"}},
        // One and a half stop bits travel as 3.
        {[](DrivenPortDeviceDouble& a) { a.SetFraming(StopBits::OneAndHalf, Parity::Odd, 8); },
         ComPortCommand(4, {3}),
         {"[TELCOM] VSP->TCP OnLineControl StopBit [3]\r\n"}},
        // Stop bits outside the enumeration have no command value: logged, and the peer keeps its stop size
        // (the next case shows that nothing was sent).
        {[](DrivenPortDeviceDouble& a) { a.SetFraming(static_cast<StopBits>(3), Parity::None, 8); },
         "",
         {"OnLineControl StpBts:0x3, Prty:0x0, WrdLen:0x8 \r\n"}},
        {[](DrivenPortDeviceDouble& a) { a.SetBaud(19200); },
         ComPortCommand(1, {0, 0, 0x4B, 0}),
         {"OnBaudRate [19200]\r\n", "[TELCOM] VSP->TCP OnBaudRate [19200]\r\n"}},
    };
    for (const Case& c : cases) {
        const std::size_t logBefore = DataLog(*port).size();
        c.act(*application);
        EXPECT_EQ(peer.Receive(c.bytes.size()), c.bytes) << c.logLines.front();
        const std::string logged = DataLog(*port).substr(logBefore);
        EXPECT_TRUE(ContainsInOrder(logged, c.logLines)) << logged;
    }
    EXPECT_EQ(port->AppLines().dtr, 1);
    EXPECT_EQ(port->AppLines().rts, 1);
}

TEST_F(SerialEventRoutingTest, SettingsChangedWhileTheLinkIsDownAreOnlyLoggedAndTheReconnectCarriesThem) {
    CVSPDataEx* port = MakeTelComPort(true, 0);
    ASSERT_NE(port, nullptr);
    AcceptWithPortState(*port, PortStateCommands(8, 11, 9600, 1));

    peer.Close();
    ASSERT_TRUE(WaitFor([&] { return port->SockState() == VSP_SOCKET_CLOSED; }));
    const std::size_t logBefore = DataLog(*port).size();
    application->SetBaud(38400);
    application->SetFraming(StopBits::Two, Parity::Even, 7);
    const std::string logged = DataLog(*port).substr(logBefore);
    EXPECT_TRUE(ContainsInOrder(
        logged, {"OnBaudRate [38400]\r\n", "OnLineControl StpBts:0x2, Prty:0x2, WrdLen:0x7"}));
    EXPECT_EQ(logged.find("[TELCOM] VSP->TCP"), std::string::npos) << logged;

    // The supervision reconnects; the new link first learns the settings as they are now, and nothing
    // held from the time the link was down follows them.
    m_engine->Supervisor().SupervisionTick();
    AcceptWithPortState(*port, PortStateCommands(8, 11, 38400, 2));
    application->Break(true);
    EXPECT_EQ(peer.Receive(7), ComPortCommand(5, {5}));
    EXPECT_TRUE(
        ContainsInOrder(DataLog(*port).substr(logBefore),
                        {"[TELCOM] send_port_state_to_net [DTR 8 8:ON, 9:OFF] TELCOM_SET_CONTROL [8]\r\n",
                         "[TELCOM] send_port_state_to_net [RTS 11 11:ON, 12:OFF] TELCOM_SET_CONTROL [B]\r\n",
                         "[TELCOM] send_port_state_to_net TELCOM_SET_BAUD [38400]\r\n",
                         "[TELCOM] send_port_state_to_net TELCOM_SET_STOPSIZE [2 1:1, 2:2, 3:1.5]\r\n"}));
}

TEST_F(SerialEventRoutingTest, SyncPortLinksWhileOpenAndPresentsThePeersLastModemLinesOnEachOpen) {
    CVSPDataEx* port = MakeTelComPort(false, 1);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->SockState(), VSP_SOCKET_NOT_CONNECTED);

    application->SetDtr(false);
    application->Open();
    EXPECT_EQ(port->VspState(), VSP_OPENED);
    EXPECT_EQ(application->lineSets, (LineSets{{"DSR", 0}, {"CTS", 0}, {"DCD", 0}}));
    AcceptWithPortState(*port, PortStateCommands(9, 11, 9600, 1));

    // The peer reports CTS off and the other lines on (a set bit is a line that is off).
    application->lineSets.clear();
    ASSERT_TRUE(peer.Send(ComPortCommand(7, {0x10})));
    ASSERT_TRUE(WaitFor([&] { return application->lineSets.size() == 4; }));
    EXPECT_EQ(application->lineSets, (LineSets{{"RING", 1}, {"DSR", 1}, {"CTS", 0}, {"DCD", 1}}));

    application->Close();
    EXPECT_EQ(port->VspState(), VSP_CLOSED);
    EXPECT_EQ(port->SockState(), VSP_SOCKET_NOT_CONNECTED);
    EXPECT_TRUE(peer.WaitClosed());

    application->lineSets.clear();
    application->SetDtr(true);
    application->Open();
    EXPECT_EQ(application->lineSets, (LineSets{{"DSR", 1}, {"CTS", 0}, {"DCD", 1}}));
    AcceptWithPortState(*port, PortStateCommands(8, 11, 9600, 1));
    EXPECT_TRUE(
        ContainsInOrder(DataLog(*port), {"VSP is opened.\r\n", "VSP is closed.\r\n", "VSP is opened.\r\n",
                                         "[TELCOM] send_port_state_to_vsp SetDSR [1]\r\n",
                                         "[TELCOM] send_port_state_to_vsp SetCTS [0]\r\n",
                                         "[TELCOM] send_port_state_to_vsp SetDCD [1]\r\n"}));
}

TEST_F(SerialEventRoutingTest, BaudRateEmulationSwitchIsSavedAppliedAndItsOutcomeLogged) {
    CVSPDataEx* port = MakeTelComPort(true, 0);
    ASSERT_NE(port, nullptr);

    EXPECT_TRUE(m_engine->SetStrictBaudrate(true, "COM7"));
    EXPECT_EQ(application->strictBaudRate, 1);
    EXPECT_TRUE(m_notifier.errors.empty());
    CVSPDataBasic stored;
    m_store->ReadPort("COM7", stored);
    EXPECT_EQ(stored.StrictBaudrate, 1);

    application->acceptsStrictBaudRate = false;
    const CommandResult failed = m_engine->SetStrictBaudrate(false, "COM7");
    EXPECT_EQ(application->strictBaudRate, 0);
    EXPECT_EQ(failed.refusal, CommandRefusal::Failed);
    EXPECT_EQ(failed.Text(), "Fail to call SetStrictBaudRate function.");
    EXPECT_TRUE(m_notifier.errors.empty());
    m_store->ReadPort("COM7", stored);
    EXPECT_EQ(stored.StrictBaudrate, 0);
    EXPECT_TRUE(ContainsInOrder(SystemLog(*port), {"SetStrictBaudrate : [ON] [SUCCESS]\r\n",
                                                   "SetStrictBaudrate : [OFF] [FAIL]\r\n"}));

    // A name no port has changes nothing.
    m_engine->SetStrictBaudrate(true, "COM99");
    EXPECT_EQ(application->strictBaudRate, 0);
    EXPECT_EQ(port->StrictBaudrate, 0);
}

TEST_F(SerialEventRoutingTest, CommandWhileTheLinkIsBackedUpFollowsTheDataWrittenBeforeIt) {
    CVSPDataEx* port = MakeTelComPort(true, 0);
    ASSERT_NE(port, nullptr);
    AcceptWithPortState(*port, PortStateCommands(8, 11, 9600, 1));

    // The peer reads nothing until the link refuses more and the application's bytes wait in the port.
    const std::string piece(65536, 'x');
    std::size_t total = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (port->PlainLink().IsWriteBlocked())
                return true;
            if (application->unread.empty()) {
                application->WriteBytes(piece);
                total += piece.size();
            }
            return false;
        },
        20000));
    // What the engine has read so far was written before the change; the rest follows it.
    const std::size_t readBefore = total - application->unread.size();
    application->SetDtr(false);

    const std::string expected =
        std::string(readBefore, 'x') + ComPortCommand(5, {9}) + std::string(total - readBefore, 'x');
    const std::string received = peer.Receive(expected.size(), 20000);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "the command is not where the application made it";
}

TEST_F(SerialEventRoutingTest, EveryOpenSendsTheWholeLineStateEvenWhenNothingChanged) {
    CVSPDataEx* port = MakeTelComPort(false, 0);
    ASSERT_NE(port, nullptr);
    // Nobody has the port open at link-up: nothing to tell the converter, which keeps its own settings.
    AcceptWithPortState(*port, "");
    for (int round = 0; round < 2; ++round) {
        application->Open();
        const std::string expected = PortStateCommands(8, 11, 9600, 1);
        EXPECT_EQ(peer.Receive(expected.size()), expected) << round;
        application->Close();
    }
    EXPECT_EQ(port->SockState(), VSP_SOCKET_CONNECTED);
}

TEST_F(SerialEventRoutingTest, FarEndLineFormatGoesToThePeerAtLinkUpAndOnEveryOpen) {
    CVSPDataEx* port = MakeTelComPort(false, 0, 7, 3);
    ASSERT_NE(port, nullptr);
    AcceptWithPortState(*port, FarEndCommands(7, 3));
    application->Open();
    const std::string onOpen = PortStateCommands(8, 11, 9600, 1, 7, 3);
    EXPECT_EQ(peer.Receive(onOpen.size()), onOpen);
    // What the application's framing says does not override the user's choice.
    application->SetFraming(StopBits::One, Parity::None, 8);
    EXPECT_EQ(peer.Receive(7), ComPortCommand(4, {1}));
    EXPECT_TRUE(
        ContainsInOrder(DataLog(*port), {"[TELCOM] send_port_state_to_net TELCOM_SET_DATA_SIZE [7]\r\n",
                                         "[TELCOM] send_port_state_to_net TELCOM_SET_PARITY [3 1:NONE, "
                                         "2:ODD, 3:EVEN, 4:MARK, 5:SPACE]\r\n"}));
}

// Each link's check comes one limit after the link came up, in the order the links came up (a limit under
// two seconds keeps the timers precise): once the silent peer, up last, is noted, the speaking peer's
// check has run as well.
TEST_F(SerialEventRoutingTest, PeerThatNeverNegotiatesIsNotedOnceAndOneThatDoesIsNot) {
    silenceLimitMs = 1500;
    CVSPDataEx* speaking = MakeTelComPort(true, 0);
    ASSERT_NE(speaking, nullptr);
    AcceptWithPortState(*speaking, PortStateCommands(8, 11, 9600, 1));
    ASSERT_TRUE(peer.Send("\xFF\xFB\x03"));
    ASSERT_TRUE(WaitFor([&] { return speaking->TelCom().Engine().PeerNegotiated(); }));

    Descriptor silentListener = ListenOn();
    CVSPDataBasic page;
    page.PortName = "COM8";
    page.PeerName = "127.0.0.1";
    page.PeerPort = LocalPortOf(silentListener.Fd());
    page.TelComUse = true;
    page.LogSystem = true;
    ASSERT_TRUE(m_engine->CreatePort(page));
    ASSERT_TRUE(WaitFor([&] { return !m_engine->JobInProgress(); }));
    CVSPDataEx* silent = m_engine->FindByPortName("COM8");
    ASSERT_NE(silent, nullptr);
    Descriptor silentPeer = AcceptFrom(silentListener);
    ASSERT_TRUE(silentPeer.IsOpen());
    ASSERT_TRUE(WaitForSockState(*silent, VSP_SOCKET_CONNECTED));

    const std::string note = "[TELCOM] The peer has answered no Telnet negotiation within 10 seconds: it may "
                             "not serve Telnet COM port control (RFC 2217).\r\n";
    ASSERT_TRUE(WaitFor([&] { return SystemLog(*silent).find(note) != std::string::npos; }, 20000));
    const std::string programLog = ReadWholeFile(m_programLog->SystemLogPath());
    EXPECT_NE(programLog.find("[COM8] " + note), std::string::npos);
    EXPECT_EQ(silent->SockState(), VSP_SOCKET_CONNECTED);

    EXPECT_EQ(SystemLog(*speaking).find(note), std::string::npos);
    EXPECT_EQ(programLog.find("[COM7] "), std::string::npos);
    EXPECT_EQ(programLog.find(note), programLog.rfind(note)) << "noted more than once";
}
