// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConverterPeers.h"
#include "HeadlessProgram.h"
#include "LineRate.h"

#include <QProcess>

#include <poll.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

// The program against ser2net as a real Telnet COM port access server. ser2net serves one end (B) of a
// pseudo-terminal pair joined by socat; the other end (A) stands for the serial device behind the server.

namespace {

std::optional<termios> LineSettingsOf(const std::string& path) {
    Descriptor device(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    termios settings{};
    if (!device.IsOpen() || ::tcgetattr(device.Fd(), &settings) != 0)
        return std::nullopt;
    return settings;
}

bool SetLine(int fd, speed_t speed, bool twoStopBits) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return false;
    ::cfsetspeed(&settings, speed);
    if (twoStopBits)
        settings.c_cflag |= CSTOPB;
    else
        settings.c_cflag &= ~CSTOPB;
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

bool HasLine(const std::string& path, speed_t speed, bool twoStopBits) {
    const std::optional<termios> settings = LineSettingsOf(path);
    return settings && ::cfgetospeed(&*settings) == speed &&
           ((settings->c_cflag & CSTOPB) != 0) == twoStopBits;
}

// Every byte value once, 0xFF and CR NUL included.
std::string EveryByte() {
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

// What the access server runs with and what the port asks of it.
struct ConverterSetup {
    std::string lineFormat = "9600n81";
    int maxConnections = 1;
    int farEndDataBits = 0;
    int farEndParity = 0;
};

class ConverterTest : public HeadlessTest {
protected:
    // ser2net serving end B, the program's Telnet COM port COM9 linked to it; returns once the link is up.
    void StartConverterAndProgram(const ConverterSetup& setup) {
        ASSERT_TRUE(m_terminals.Start(Folder()));
        m_serverPort = FreeTcpPort();
        m_server =
            std::make_unique<AccessServer>(Folder() + "/ser2net.yaml", m_serverPort, m_terminals.EndB(),
                                           Ser2netSetup{setup.lineFormat, setup.maxConnections});
        ASSERT_TRUE(m_server->Start());
        StorePort([&](CVSPDataBasic& port) {
            port.PortName = "COM9";
            port.VspMode = PortMode::TcpClient;
            port.PeerName = "127.0.0.1";
            port.PeerPort = m_serverPort;
            port.TelComUse = true;
            port.LogData = true;
            port.LogSystem = true;
            port.FarEndDataBits = setup.farEndDataBits;
            port.FarEndParity = setup.farEndParity;
        });
        ASSERT_TRUE(StartProgram());
        ASSERT_TRUE(WaitFor(
            [&] { return SystemLog().find("A TCP/IP connection is established.") != std::string::npos; }));
        ASSERT_TRUE(WaitForLink("COM9"));
    }

    // Data size and parity the access server runs now, asked beside the program's connection (the value
    // 0 asks for the current setting). -1 for what it did not answer.
    std::pair<int, int> ConverterLineFormat() const {
        Descriptor observer = ConnectTo(m_serverPort);
        const std::string query("\xFF\xFA\x2C\x02\x00\xFF\xF0\xFF\xFA\x2C\x03\x00\xFF\xF0", 14);
        std::string received;
        WaitFor([&] {
            pollfd writable{observer.Fd(), POLLOUT, 0};
            return ::poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT);
        });
        if (!observer.Send(query))
            return {-1, -1};
        WaitFor([&] {
            observer.ReadAvailable(received);
            return AnswerValue(received, 2) >= 0 && AnswerValue(received, 3) >= 0;
        });
        return {AnswerValue(received, 2), AnswerValue(received, 3)};
    }

    std::string Folder() const { return m_home.path().toStdString(); }
    std::string SystemLog() const { return LogText("COM9", "_SYS.log"); }
    std::string DataLog() const { return LogText("COM9", "_DATA.log"); }
    const std::string& ServedDevice() const { return m_terminals.EndB(); }
    std::optional<int> ServedRate() const {
        Descriptor served(::open(ServedDevice().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
        return LineRateOf(served.Fd());
    }

    JoinedTerminals m_terminals;
    int m_serverPort = 0;
    std::unique_ptr<AccessServer> m_server;
};

class AccessServerTest : public ConverterTest {
protected:
    // An application on COM9 and the device at end A. A lost link comes back at the next supervision
    // pass, made short so that a reconnect is not waited for.
    void SetUp() override {
        ConverterTest::SetUp();
        SetSupervisionPeriod(300);
        ASSERT_NO_FATAL_FAILURE(StartConverterAndProgram({}));
        m_application = OpenSerial(LinkPath("COM9"));
        ASSERT_TRUE(m_application.IsOpen());
        m_device = OpenSerial(m_terminals.EndA());
        ASSERT_TRUE(m_device.IsOpen());
    }

    Descriptor m_application;
    Descriptor m_device;
};

} // namespace

TEST_F(AccessServerTest, ApplicationSettingsReachTheServedDeviceAndAreSentAgainAfterReconnect) {
    // The application chooses its line while the link is up: each change goes to the server at once.
    ASSERT_TRUE(SetLine(m_application.Fd(), B19200, true));
    EXPECT_TRUE(WaitFor([&] { return HasLine(ServedDevice(), B19200, true); }));

    const std::string outbound = EveryByte();
    ASSERT_TRUE(m_application.Send(outbound));
    EXPECT_EQ(m_device.Receive(outbound.size()), outbound);
    const std::string inbound(outbound.rbegin(), outbound.rend());
    ASSERT_TRUE(m_device.Send(inbound));
    EXPECT_EQ(m_application.Receive(inbound.size()), inbound);

    // The link drops; meanwhile the device is set otherwise. When the program reconnects it sends the
    // application's settings again, over the server's own defaults.
    ASSERT_TRUE(m_server->Stop());
    ASSERT_TRUE(
        WaitFor([&] { return SystemLog().find("A TCP/IP connection is closed.") != std::string::npos; }));
    {
        Descriptor served(::open(ServedDevice().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
        ASSERT_TRUE(SetLine(served.Fd(), B4800, false));
        ASSERT_TRUE(HasLine(ServedDevice(), B4800, false));
    }
    ASSERT_TRUE(m_server->Start());
    EXPECT_TRUE(WaitFor([&] { return HasLine(ServedDevice(), B19200, true); }, 20000));

    ASSERT_TRUE(m_application.Send("\xFF again"));
    EXPECT_EQ(m_device.Receive(7), "\xFF again");
    const std::string dataLog = LogText("COM9", "_DATA.log");
    EXPECT_NE(dataLog.find("[TELCOM] send_port_state_to_net TELCOM_SET_BAUD [19200]\r\n"), std::string::npos);
    EXPECT_NE(dataLog.find("[TELCOM] TCP -> VSP response of SET_STOPSIZE 1:1,2:2,3:1.5 [2]\r\n"),
              std::string::npos);
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(AccessServerTest, RateWithA255ByteReachesTheServedDeviceWhole) {
    // 65535 is 00 00 FF FF on the wire: undoubled, the server would read a short, broken command.
    ASSERT_TRUE(SetAnyLineRate(m_application.Fd(), 65535));
    EXPECT_TRUE(WaitFor([&] { return ServedRate() == 65535; }));
    ASSERT_TRUE(m_application.Send("\xFF\xFF after"));
    EXPECT_EQ(m_device.Receive(8), "\xFF\xFF after");
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(ConverterTest, ConverterPresetToAnotherRateFollowsAnApplicationFromItsFirstOpen) {
    ASSERT_NO_FATAL_FAILURE(StartConverterAndProgram({.lineFormat = "115200n81"}));
    ASSERT_TRUE(WaitFor([&] { return ServedRate() == 115200; }));

    // pyserial opens at 9600, the rate a new port already has: nothing changes on the port, and the
    // converter must still learn it.
    QProcess application;
    application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    application.start("/usr/bin/python3", {"-c",
                                           "import serial, sys\n"
                                           "port = serial.Serial(sys.argv[1], 9600)\n"
                                           "print('open', flush=True)\n"
                                           "sys.stdin.read()\n",
                                           QString::fromStdString(LinkPath("COM9"))});
    ASSERT_TRUE(application.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return application.readAllStandardOutput().contains("open"); }));
    EXPECT_TRUE(WaitFor([&] { return ServedRate() == 9600; }));
    application.closeWriteChannel();
    EXPECT_TRUE(application.waitForFinished(5000));
    EXPECT_EQ(application.exitCode(), 0);
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(ConverterTest, FarEndLineFormatSetForThePortIsAppliedByTheConverter) {
    ASSERT_NO_FATAL_FAILURE(
        StartConverterAndProgram({.maxConnections = 2, .farEndDataBits = 7, .farEndParity = 3}));
    // Sent at link-up, with nobody on the port.
    ASSERT_TRUE(WaitFor([&] {
        return DataLog().find(
                   "[TELCOM] TCP -> VSP response of SET_PARITY 1:NONE,2:ODD,3:EVEN,4:MARK,5:SPACE [3]") !=
               std::string::npos;
    }));
    EXPECT_EQ(ConverterLineFormat(), std::make_pair(7, 3));
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(ConverterTest, ConverterKeepsItsOwnLineFormatWhenThePortSetsNone) {
    ASSERT_NO_FATAL_FAILURE(StartConverterAndProgram({.lineFormat = "9600e71", .maxConnections = 2}));
    // An application opens the port: its whole line state goes to the converter, without a line format.
    Descriptor application = OpenSerial(LinkPath("COM9"));
    ASSERT_TRUE(application.IsOpen());
    ASSERT_TRUE(WaitFor([&] { return DataLog().find("response of SET_STOPSIZE") != std::string::npos; }));
    EXPECT_EQ(ConverterLineFormat(), std::make_pair(7, 3));
    EXPECT_EQ(DataLog().find("TELCOM_SET_DATA_SIZE"), std::string::npos);
    EXPECT_EQ(DataLog().find("TELCOM_SET_PARITY"), std::string::npos);
    EXPECT_EQ(StopProgram(), 0);
}

// pyserial's own example access server, run unmodified on a pseudo-terminal: it accepts, fails on its
// first modem-line call and never says a word.
TEST_F(ConverterTest, PeerThatAcceptsAndNeverNegotiatesIsNotedInTheLogs) {
    ASSERT_TRUE(m_terminals.Start(Folder()));
    const int serverPort = FreeTcpPort();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start("/usr/bin/python3",
                 {"/usr/share/doc/python3-serial/examples/rfc2217_server.py", "-p",
                  QString::number(serverPort), QString::fromStdString(m_terminals.EndB())});
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return ListensOnLoopback(serverPort); }));
    StorePort([&](CVSPDataBasic& port) {
        port.PortName = "COM9";
        port.PeerName = "127.0.0.1";
        port.PeerPort = serverPort;
        port.TelComUse = true;
        port.LogSystem = true;
    });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitFor(
        [&] { return SystemLog().find("A TCP/IP connection is established.") != std::string::npos; }));

    const std::string note =
        "[TELCOM] The peer has answered no Telnet negotiation within 10 seconds: it may not "
        "serve Telnet COM port control (RFC 2217).";
    EXPECT_TRUE(WaitFor([&] { return SystemLog().find(note) != std::string::npos; }, 20000));
    EXPECT_NE(LogText("TOLVEX", "_SYS.log").find("[COM9] " + note), std::string::npos);
    EXPECT_EQ(StopProgram(), 0);
    server.kill();
    server.waitForFinished(5000);
}
