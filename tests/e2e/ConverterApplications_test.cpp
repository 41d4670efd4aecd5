// SPDX-License-Identifier: GPL-3.0-or-later
#ifdef TOLVEX_SERIAL_PRELOAD

#include "ConverterPeers.h"
#include "HeadlessProgram.h"

#include <QProcess>

#include <memory>
#include <string>

// Unmodified serial applications under `tolvex run` (pyserial, picocom, a C program) against real access
// servers: pyserial's own RFC 2217 server, whose loopback device sends back what it gets and whose modem
// inputs the test sets, and ser2net serving one end of a pseudo-terminal pair. Data bits and parity a
// pseudo-terminal cannot show are read from what the server reports or answers.

namespace {

// pyserial on a port, driven a line at a time: each command line gets one answer line.
constexpr const char* PyserialDriver = R"(
import sys, serial, termios
ser = serial.Serial(sys.argv[1], baudrate=int(sys.argv[2]), bytesize=int(sys.argv[3][0]),
                    parity=sys.argv[3][1], stopbits=int(sys.argv[3][2]), timeout=20)
print('open', flush=True)
for line in sys.stdin:
    word = line.split()
    if word[0] == 'dtr':
        ser.dtr = word[1] == '1'
    elif word[0] == 'rts':
        ser.rts = word[1] == '1'
    elif word[0] == 'break':
        ser.send_break(float(word[1]))
    elif word[0] == 'lines':
        print('lines cts=%d dsr=%d ri=%d cd=%d' % (ser.cts, ser.dsr, ser.ri, ser.cd), flush=True)
        continue
    elif word[0] == 'write':
        ser.write(bytes.fromhex(word[1]))
    elif word[0] == 'read':
        print('read ' + ser.read(int(word[1])).hex(), flush=True)
        continue
    elif word[0] == 'burst':
        # Many bytes, and at once a break, or 7E1 made to wait for them (TCSADRAIN).
        count = int(word[2])
        ser.write(b'x' * count)
        if word[1] == 'break':
            termios.tcsendbreak(ser.fd, 0)
        else:
            settings = termios.tcgetattr(ser.fd)
            settings[2] = (settings[2] & ~(termios.CSIZE | termios.PARODD)) | termios.CS7 | termios.PARENB
            termios.tcsetattr(ser.fd, termios.TCSADRAIN, settings)
        print('burst back %d' % len(ser.read(count)), flush=True)
        continue
    elif word[0] == 'close':
        break
    print('done', flush=True)
ser.close()
)";

// The line format the port shows an application under `tolvex run` that opens it and sets nothing.
constexpr const char* FormatReader = R"(
import os, sys, termios
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(fd)
size = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[cflag & termios.CSIZE]
parity = 'N' if not cflag & termios.PARENB else ('O' if cflag & termios.PARODD else 'E')
speeds = {getattr(termios, n): n[1:] for n in dir(termios) if n.startswith('B') and n[1:].isdigit()}
print('format %s %d%s%d' % (speeds.get(ospeed, '?'), size, parity, 2 if cflag & termios.CSTOPB else 1))
)";

class ConverterApplicationTest : public HeadlessTest {
protected:
    // The program's Telnet COM port COM5 to an access server on `serverPort`; returns once the link is up.
    void StartProgramFor(int serverPort) {
        SetSupervisionPeriod(300);
        StorePort([&](CVSPDataBasic& port) {
            TcpClientPort(port, "COM5", serverPort);
            port.TelComUse = true;
            port.LogData = true;
        });
        ASSERT_TRUE(StartProgram());
        ASSERT_TRUE(WaitForLink("COM5"));
    }
    // pyserial's access server, and the program connected to it once it agreed COM port control.
    void StartWithPyserialServer() {
        const int serverPort = FreeTcpPort();
        ASSERT_TRUE(m_server.Start(serverPort));
        ASSERT_NO_FATAL_FAILURE(StartProgramFor(serverPort));
        ASSERT_FALSE(m_server.LineStartingWith("agreed").empty());
    }
    // A program under `tolvex run` whose lines the test reads.
    std::unique_ptr<LineProcess> Run(const QStringList& programAndArguments) {
        auto process = std::make_unique<LineProcess>();
        process->Start(TOLVEX_BINARY, QStringList{"run", "--"} + programAndArguments, ProgramEnvironment());
        return process;
    }
    std::unique_ptr<LineProcess> Pyserial(int baud, const std::string& format) {
        return Run({"/usr/bin/python3", "-c", PyserialDriver, Port(), QString::number(baud),
                    QString::fromStdString(format)});
    }
    std::string ShownFormat() {
        auto reader = Run({"/usr/bin/python3", "-c", FormatReader, Port()});
        return reader->Line();
    }
    QString Port() const { return QString::fromStdString(LinkPath("COM5")); }
    std::string DataLog() const { return LogText("COM5", "_DATA.log"); }

    PyserialAccessServer m_server;
};

} // namespace

TEST_F(ConverterApplicationTest, PyserialDrivesThePyserialServersLineAndReadsItsModemInputs) {
    ASSERT_NO_FATAL_FAILURE(StartWithPyserialServer());
    auto application = Pyserial(19200, "7O2");
    ASSERT_EQ(application->Line(), "open");
    EXPECT_FALSE(m_server.LineStartingWith("format 19200 7O2").empty());

    for (const char* command : {"dtr 0", "rts 0", "dtr 1", "rts 1"}) {
        EXPECT_EQ(application->Ask(command), "done");
        EXPECT_FALSE(m_server.LineStartingWith(command).empty()) << command;
    }
    EXPECT_EQ(application->Ask("break 0.25"), "done");
    EXPECT_FALSE(m_server.LineStartingWith("break 1").empty());
    EXPECT_FALSE(m_server.LineStartingWith("break 0").empty());
    // Bytes there and back through the server's loopback device, 0xFF among them.
    EXPECT_EQ(application->Ask("write 00ff41ffff0d0a"), "done");
    EXPECT_EQ(application->Ask("read 7"), "read 00ff41ffff0d0a");

    struct Case {
        const char* active;
        const char* read;
    };
    const Case cases[] = {{"CTS DSR RI CD", "lines cts=1 dsr=1 ri=1 cd=1"},
                          {"DSR", "lines cts=0 dsr=1 ri=0 cd=0"},
                          {"", "lines cts=0 dsr=0 ri=0 cd=0"}};
    for (const Case& c : cases) {
        m_server.SetLines(c.active);
        std::string lines;
        EXPECT_TRUE(WaitFor([&] { return (lines = application->Ask("lines")) == c.read; }, 20000)) << lines;
    }
    application->Tell("close");
    EXPECT_TRUE(application->Ended());
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(ConverterApplicationTest, ACProgramWaitsForTheServersModemInputsWithTiocmiwait) {
    ASSERT_NO_FATAL_FAILURE(StartWithPyserialServer());
    auto application = Run({TOLVEX_TEST_MODEM_LINES, Port()});
    EXPECT_EQ(application->Line(), "lines cts=0 dsr=0 ri=0 cd=0");
    ASSERT_EQ(application->Line(), "waiting");
    // A change before the wait reaches the port is not seen: the server's inputs go on and off until the
    // program has seen them all on.
    bool on = false;
    const std::string woke =
        application->LineWhileRepeating([&] { m_server.SetLines((on = !on) ? "CTS DSR RI CD" : ""); });
    EXPECT_EQ(woke, "woke cts=1 dsr=1 ri=1 cd=1");
    EXPECT_EQ(application->Line().rfind("changes cts=", 0), 0u);
    EXPECT_TRUE(application->Ended());
    EXPECT_EQ(application->Process().exitCode(), 0);
    EXPECT_EQ(StopProgram(), 0);
}

// A break and a format change made to wait for the output (TCSADRAIN) reach the server after every byte
// the application wrote before them, however many wait on the way.
TEST_F(ConverterApplicationTest, BreakAndDrainedFormatComeAfterTheBytesWrittenBeforeThem) {
    ASSERT_NO_FATAL_FAILURE(StartWithPyserialServer());
    auto application = Pyserial(9600, "8N1");
    ASSERT_EQ(application->Line(), "open");
    constexpr int Burst = 60000;
    EXPECT_EQ(application->Ask("burst break " + std::to_string(Burst)),
              "burst back " + std::to_string(Burst));
    EXPECT_EQ(m_server.LineStartingWith("break 1"), "break 1 after " + std::to_string(Burst));
    EXPECT_EQ(application->Ask("burst format " + std::to_string(Burst)),
              "burst back " + std::to_string(Burst));
    EXPECT_EQ(m_server.LineStartingWith("format 9600 7E1"),
              "format 9600 7E1 after " + std::to_string(2 * Burst));
    application->Tell("close");
    EXPECT_TRUE(application->Ended());
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(ConverterApplicationTest, PicocomSetsTheServersLineAndTheNextProgramReadsItBack) {
    ASSERT_NO_FATAL_FAILURE(StartWithPyserialServer());
    // Set up and left as it is, as a script does before the application runs.
    auto picocom = Run({"picocom", "--quiet", "--exit", "--noreset", "-b", "38400", "-d", "7", "-y", "e",
                        "-p", "2", Port()});
    EXPECT_TRUE(picocom->Ended());
    EXPECT_EQ(picocom->Process().exitCode(), 0);
    EXPECT_FALSE(m_server.LineStartingWith("format 38400 7E2").empty());
    EXPECT_EQ(ShownFormat(), "format 38400 7E2");
    EXPECT_EQ(StopProgram(), 0);
}

// The common pattern: stty sets the port, then the application runs. Both the next program and the
// converter keep the format, also across a reconnect with nobody holding the port.
TEST_F(ConverterApplicationTest, SttyFormatStaysForTheNextProgramAndTheConverter) {
    JoinedTerminals terminals;
    ASSERT_TRUE(terminals.Start(m_home.path().toStdString()));
    const int serverPort = FreeTcpPort();
    AccessServer ser2net(m_home.path().toStdString() + "/ser2net.yaml", serverPort, terminals.EndB(),
                         {.maxConnections = 2});
    ASSERT_TRUE(ser2net.Start());
    ASSERT_NO_FATAL_FAILURE(StartProgramFor(serverPort));

    auto stty = Run({"stty", "-F", Port(), "19200", "cs7", "parenb", "parodd", "cstopb"});
    EXPECT_TRUE(stty->Ended());
    EXPECT_EQ(stty->Process().exitCode(), 0);
    EXPECT_EQ(ShownFormat(), "format 19200 7O2");

    // ser2net reports its data size and parity to a second client that asks (value 0).
    const auto converterFormat = [&] {
        Descriptor observer = ConnectTo(serverPort);
        std::string received;
        if (!observer.Send(std::string("\xFF\xFA\x2C\x02\x00\xFF\xF0\xFF\xFA\x2C\x03\x00\xFF\xF0", 14)))
            return std::make_pair(-1, -1);
        WaitFor([&] {
            observer.ReadAvailable(received);
            return AnswerValue(received, 2) >= 0 && AnswerValue(received, 3) >= 0;
        });
        return std::make_pair(AnswerValue(received, 2), AnswerValue(received, 3));
    };
    EXPECT_TRUE(WaitFor([&] { return converterFormat() == std::make_pair(7, 2); }, 20000));

    // The converter starts again at its own 9600n81; the port, held by nobody, sends the format again.
    ASSERT_TRUE(ser2net.Stop());
    ASSERT_TRUE(ser2net.Start());
    EXPECT_TRUE(WaitFor([&] { return converterFormat() == std::make_pair(7, 2); }, 20000));
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(ConverterApplicationTest, Ser2netAgreesComPortControlAndAnswersTheApplicationsLine) {
    JoinedTerminals terminals;
    ASSERT_TRUE(terminals.Start(m_home.path().toStdString()));
    const int serverPort = FreeTcpPort();
    AccessServer ser2net(m_home.path().toStdString() + "/ser2net.yaml", serverPort, terminals.EndB(), {});
    ASSERT_TRUE(ser2net.Start());
    ASSERT_NO_FATAL_FAILURE(StartProgramFor(serverPort));
    // The server's agreement is answered by what the port asks for then: the modem-state mask.
    EXPECT_TRUE(WaitFor(
        [&] { return DataLog().find("[TELCOM] VSP->TCP SET_MODEMSTATE_MASK [FF]") != std::string::npos; }));

    auto application = Pyserial(57600, "8E1");
    ASSERT_EQ(application->Line(), "open");
    EXPECT_EQ(application->Ask("break 0.25"), "done");
    EXPECT_EQ(application->Ask("dtr 0"), "done");
    // ser2net answers BREAK OFF as it answers BREAK ON.
    for (const char* entry :
         {"response of SET_BAUDRATE [57600]", "response of SET_PARITY 1:NONE,2:ODD,3:EVEN,4:MARK,5:SPACE [3]",
          "[TELCOM] VSP->TCP OnBreak [1]", "response of SET_CONTROL [05]\r\nSet BREAK State ON",
          "[TELCOM] VSP->TCP OnBreak [0]"})
        EXPECT_TRUE(WaitFor([&] { return DataLog().find(entry) != std::string::npos; }, 20000)) << entry;
    Descriptor device = OpenSerial(terminals.EndA());
    ASSERT_TRUE(device.IsOpen());
    EXPECT_EQ(application->Ask("write 41ff42"), "done");
    EXPECT_EQ(device.Receive(3), "A\xFF"
                                 "B");
    ASSERT_TRUE(device.Send("\xFFok"));
    EXPECT_EQ(application->Ask("read 3"), "read ff6f6b");
    application->Tell("close");
    EXPECT_TRUE(application->Ended());
    EXPECT_EQ(StopProgram(), 0);
}

#endif
