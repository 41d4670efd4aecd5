// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComPortCommandBytes.h"
#include "EngineFixture.h"
#include "PortDeviceDouble.h"

namespace {

using serial::Parity;
using serial::StopBits;

class SerialEventTest : public EngineTest {
protected:
    // A Telnet COM port on a modem-line device, connected to a peer, opened by the application.
    void SetUpTelComPort(int logData = 0) {
        MakeEngine([this](int id, PortDeviceEvents& events) {
            auto made = std::make_unique<DrivenPortDeviceDouble>(id, events);
            // Already held by the application when the port registers, so the link comes up opened.
            made->opened = true;
            device = made.get();
            return made;
        });
        listener = ListenOn();
        PageSettings settings = ClientSettings("COM7", LocalPortOf(listener.Fd()));
        settings.TelComUse = true;
        settings.LogData = logData;
        port = Create(settings);
        ASSERT_NE(port, nullptr);
        peer = AcceptFrom(listener);
        ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
        // The offer and the settings sent on connect: DTR, RTS, baud, stop size; the converter keeps its
        // own line format.
        const std::string onConnect = ComPortOffer + ComPortCommand(5, {8}) + ComPortCommand(5, {11}) +
                                      ComPortCommand(1, {0, 0, 0x25, 0x80}) + ComPortCommand(4, {1});
        ASSERT_EQ(peer.Receive(onConnect.size()), onConnect);
    }

    DrivenPortDeviceDouble* device = nullptr;
    CVSPDataEx* port = nullptr;
    Descriptor listener;
    Descriptor peer;
};

} // namespace

TEST_F(SerialEventTest, ApplicationSettingsBecomeComPortCommandsInOrder) {
    SetUpTelComPort();
    struct Case {
        std::function<void(PortDeviceEvents&, int)> raise;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Only the stop bits: a pseudo-terminal's data bits and parity are not the application's.
        {[](PortDeviceEvents& e, int id) { e.OnLineControl(id, StopBits::Two, Parity::Even, 7); },
         ComPortCommand(4, {2})},
        // Stop bits outside the enumeration have no command value: nothing (the next case shows nothing
        // came).
        {[](PortDeviceEvents& e, int id) { e.OnLineControl(id, static_cast<StopBits>(5), Parity::None, 8); },
         ""},
        {[](PortDeviceEvents& e, int id) { e.OnBaudRate(id, 115200); }, ComPortCommand(1, {0, 1, 0xC2, 0})},
        {[](PortDeviceEvents& e, int id) { e.OnDTR(id, false); }, ComPortCommand(5, {9})},
        {[](PortDeviceEvents& e, int id) { e.OnRTS(id, true); }, ComPortCommand(5, {11})},
        {[](PortDeviceEvents& e, int id) { e.OnBreak(id, true); }, ComPortCommand(5, {5})},
        {[](PortDeviceEvents& e, int id) { e.OnBreak(id, false); }, ComPortCommand(5, {6})},
    };
    for (const Case& c : cases) {
        c.raise(device->Events(), device->Id());
        EXPECT_EQ(peer.Receive(c.expected.size()), c.expected);
    }
    EXPECT_EQ(port->AppLines().dtr, 0);
}

TEST_F(SerialEventTest, EventsOfAPortWithoutAConnectedLinkAreNotForwarded) {
    SetUpTelComPort(1);
    m_engine->StopPort(port->VspId);
    ASSERT_TRUE(peer.WaitClosed());
    device->Events().OnBaudRate(device->Id(), 19200);
    device->Events().OnDTR(device->Id(), false);
    device->Events().OnBreak(device->Id(), true);
    EXPECT_EQ(port->AppLines().dtr, 0);
    // Seen and traced, but neither sent nor kept for a later link.
    const std::string dataLog = ReadWholeFile(port->PortLog().DataLogPath());
    EXPECT_NE(dataLog.find("OnBaudRate [19200]\r\n"), std::string::npos) << dataLog;
    EXPECT_NE(dataLog.find("OnBreak [1]\r\n"), std::string::npos) << dataLog;
    EXPECT_EQ(dataLog.find("[TELCOM] VSP->TCP"), std::string::npos) << dataLog;
    EXPECT_EQ(port->Side().PortToNetQueued(), 0);
    // Unknown ids change nothing.
    device->Events().OnDTR(4711, true);
    EXPECT_EQ(port->AppLines().dtr, 0);
}

TEST_F(SerialEventTest, DtrHandshakeHoldsInboundBytesUntilTheApplicationRaisesDtr) {
    SetUpTelComPort();
    device->flow.dtrInput = true;
    device->dtr = false;
    ASSERT_TRUE(peer.Send("held"));
    EXPECT_FALSE(WaitFor([&] { return !device->delivered.empty(); }, 300));
    EXPECT_EQ(port->Side().NetToPortQueued(), 4);

    device->SetDtr(true);
    EXPECT_TRUE(WaitFor([&] { return device->DeliveredText() == "held"; }));
}

TEST_F(SerialEventTest, TelComPortDoublesEveryFFTowardsTheNetwork) {
    MakeEngine();
    Descriptor listener = ListenOn();
    PageSettings settings = ClientSettings("COM8", LocalPortOf(listener.Fd()));
    settings.TelComUse = true;
    Descriptor peer;
    CVSPDataEx* port = CreateConnectedClient(settings, listener, peer);
    ASSERT_NE(port, nullptr);
    Descriptor application = OpenSerial(LinkPath("COM8"));
    ASSERT_TRUE(WaitForOpened(*port));
    const uint64_t sentBefore = port->Side().counters.netSent;

    ASSERT_TRUE(application.Send("\xFF"));
    ASSERT_TRUE(WaitFor([&] { return port->Side().counters.portRead == 1; }));
    EXPECT_EQ(port->Side().counters.netSent - sentBefore, 2u);
    // The settings the application made arrive as commands before the data.
    std::string received;
    EXPECT_TRUE(WaitFor([&] {
        peer.ReadAvailable(received);
        return received.ends_with("\xFF\xFF");
    }));
}
