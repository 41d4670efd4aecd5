// SPDX-License-Identifier: GPL-3.0-or-later
#ifdef TOLVEX_SERIAL_PRELOAD

#include "CLineControlEndpoint.h"
#include "ComPortCommandBytes.h"
#include "ConverterPeers.h"
#include "HeadlessProgram.h"
#include "LineControlWire.h"
#include "PassedDescriptors.h"

#include <QProcess>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Unmodified serial applications under the preload library against the real program: pyserial, a Qt
// program and a small C program drive the line format, the modem lines and BREAK of a port, and a fake
// RFC 2217 converter written here records what reaches it.

namespace {

using Clock = std::chrono::steady_clock;

// An RFC 2217 converter that takes one connection at a time, records every COM-PORT-OPTION command the
// client sends and reports modem states when told.
class FakeConverter {
public:
    struct Command {
        int command;
        int value; // the first value byte; SET-BAUDRATE's whole value
        Clock::time_point at;
    };

    FakeConverter() : m_listener(ListenOn()) {}
    int Port() const { return LocalPortOf(m_listener.Fd()); }

    bool Accept() {
        m_link = AcceptFrom(m_listener, 30000);
        return m_link.IsOpen();
    }
    void Drop() { m_link.Close(); }
    bool Notify(int modemState) const { return m_link.Send(ComPortCommand(107, {modemState})); }

    // Commands received since the mark (Mark() sets it to now).
    std::size_t Mark() {
        Pump();
        return m_mark = m_commands.size();
    }
    // Waits until the commands since the mark hold `wanted` in this order (others may come between).
    bool WaitFor(const std::vector<std::pair<int, int>>& wanted, int timeoutMs = 20000) {
        return ::WaitFor(
            [&] {
                Pump();
                return Find(wanted).has_value();
            },
            timeoutMs);
    }
    // Where each of `wanted` was found since the mark.
    std::optional<std::vector<Command>> Find(const std::vector<std::pair<int, int>>& wanted) const {
        std::vector<Command> found;
        std::size_t next = m_mark;
        for (const auto& [command, value] : wanted) {
            while (next < m_commands.size() &&
                   (m_commands[next].command != command || m_commands[next].value != value))
                ++next;
            if (next == m_commands.size())
                return std::nullopt;
            found.push_back(m_commands[next++]);
        }
        return found;
    }

private:
    void Pump() {
        if (!m_link.IsOpen())
            return;
        std::string bytes;
        m_link.ReadAvailable(bytes);
        for (unsigned char byte : bytes)
            Take(byte);
    }
    // IAC SB 44 <command> <value...> IAC SE; everything else is passed over.
    void Take(unsigned char byte) {
        const bool afterIac = m_afterIac;
        m_afterIac = !afterIac && byte == 0xFF;
        if (m_afterIac)
            return;
        if (afterIac && byte == 0xFA) {
            m_body.clear();
            m_inSubnegotiation = true;
            return;
        }
        if (afterIac && byte == 0xF0 && m_inSubnegotiation) {
            m_inSubnegotiation = false;
            if (m_body.size() >= 3 && m_body[0] == 44) {
                int value = m_body[2];
                if (m_body[1] == 1 && m_body.size() >= 6)
                    value = m_body[2] << 24 | m_body[3] << 16 | m_body[4] << 8 | m_body[5];
                m_commands.push_back({m_body[1], value, Clock::now()});
            }
            return;
        }
        if (m_inSubnegotiation)
            m_body.push_back(byte);
    }

    Descriptor m_listener;
    Descriptor m_link;
    std::vector<Command> m_commands;
    std::size_t m_mark = 0;
    std::vector<unsigned char> m_body;
    bool m_afterIac = false;
    bool m_inSubnegotiation = false;
};

// pyserial on a port, driven a line at a time: each command line gets one answer line.
constexpr const char* PyserialDriver = R"(
import sys, time, serial, termios, fcntl, struct, ctypes, os, signal, errno
ser = serial.Serial(sys.argv[1], baudrate=9600, bytesize=int(sys.argv[2]), parity=sys.argv[3],
                    stopbits=int(sys.argv[4]))
print('open', flush=True)
for line in sys.stdin:
    word = line.split()
    if word[0] == 'format':
        c = termios.tcgetattr(ser.fd)[2]
        size = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[c & termios.CSIZE]
        parity = 'N' if not c & termios.PARENB else ('O' if c & termios.PARODD else 'E')
        print('format %d%s%d' % (size, parity, 2 if c & termios.CSTOPB else 1), flush=True)
    elif word[0] == 'dtr':
        ser.dtr = word[1] == '1'
        print('done', flush=True)
    elif word[0] == 'rts':
        ser.rts = word[1] == '1'
        print('done', flush=True)
    elif word[0] == 'lines':
        print('lines cts=%d dsr=%d cd=%d ri=%d' % (ser.cts, ser.dsr, ser.cd, ser.ri), flush=True)
    elif word[0] == 'break':
        ser.send_break(float(word[1]))
        print('done', flush=True)
    elif word[0] == 'tcsendbreak':
        termios.tcsendbreak(ser.fd, int(word[1]))
        print('done', flush=True)
    elif word[0] == 'longbreak':
        # The longest break there is, ended by a signal after the given seconds.
        signal.signal(signal.SIGALRM, lambda *_: None)
        signal.setitimer(signal.ITIMER_REAL, float(word[2]))
        start = time.monotonic()
        try:
            if word[1] == 'tcsendbreak':
                termios.tcsendbreak(ser.fd, 2147483647)
            else:
                fcntl.ioctl(ser.fd, termios.TCSBRKP, 2147483647)
            outcome = 'returned'
        except (OSError, termios.error) as e:
            outcome = 'interrupted' if e.args[0] == errno.EINTR else 'failed %d' % e.args[0]
        print('%s %.3f' % (outcome, time.monotonic() - start), flush=True)
    elif word[0] == 'exclusive':
        fcntl.ioctl(ser.fd, termios.TIOCEXCL)
        print('done', flush=True)
    elif word[0] == 'kernel':
        # The modem-line query through the library and straight to the kernel, and how long the first took.
        libc = ctypes.CDLL(None, use_errno=True)
        start = time.monotonic()
        try:
            fcntl.ioctl(ser.fd, termios.TIOCMGET, struct.pack('i', 0))
            through = 'ok'
        except OSError as e:
            through = str(e.errno)
        took = time.monotonic() - start
        buffer = ctypes.c_int(0)
        direct = libc.syscall(16, ser.fd, termios.TIOCMGET, ctypes.byref(buffer))
        direct = 'ok' if direct == 0 else str(ctypes.get_errno())
        print('kernel %s %s %.3f' % (through, direct, took), flush=True)
    elif word[0] == 'forked':
        # A child after fork asks through a duplicate of the port's descriptor.
        pid = os.fork()
        if pid == 0:
            copy = os.dup(ser.fd)
            lines = struct.unpack('i', fcntl.ioctl(copy, termios.TIOCMGET, struct.pack('i', 0)))[0]
            os.write(1, b'forked cd=%d\n' % (1 if lines & termios.TIOCM_CD else 0))
            os._exit(0)
        os.waitpid(pid, 0)
    elif word[0] == 'close':
        break
ser.close()
)";

// How a test starts its application.
enum class Loading { Preloaded, TolvexRun, Bare };

// A serial application under the preload library, or without it.
class SerialApplication : public LineProcess {
public:
    SerialApplication(const QProcessEnvironment& environment, const QString& program,
                      const QStringList& arguments, Loading loading = Loading::Preloaded) {
        QProcessEnvironment withLibrary = environment;
        if (loading == Loading::Preloaded)
            withLibrary.insert("LD_PRELOAD", TOLVEX_SERIAL_PRELOAD);
        if (loading == Loading::TolvexRun)
            Start(TOLVEX_BINARY, QStringList{"run", "--", program} + arguments, withLibrary);
        else
            Start(program, arguments, withLibrary);
    }
};

class SerialPreloadTest : public HeadlessTest {
protected:
    // An RFC 2217 port to the fake converter, with a far-end line format of its own (6 bits, mark) that
    // an application's format takes the place of.
    void StartWithConverterPort() {
        SetSupervisionPeriod(300);
        StorePort([&](CVSPDataBasic& port) {
            TcpClientPort(port, "COM7", m_converter.Port());
            port.TelComUse = true;
            port.FarEndDataBits = 6;
            port.FarEndParity = 4;
        });
        ASSERT_TRUE(StartProgram());
        ASSERT_TRUE(WaitForLink("COM7"));
        ASSERT_TRUE(m_converter.Accept());
    }
    // pyserial under `tolvex run`, or with the library preloaded by hand.
    std::unique_ptr<SerialApplication> Pyserial(const std::string& format,
                                                Loading loading = Loading::TolvexRun) {
        return std::make_unique<SerialApplication>(
            ProgramEnvironment(), "/usr/bin/python3",
            QStringList{"-c", PyserialDriver, QString::fromStdString(LinkPath("COM7")), QString(format[0]),
                        QString(format[1]), QString(format[2])},
            loading);
    }

    FakeConverter m_converter;
};

constexpr int SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5;

TEST_F(SerialPreloadTest, PyserialFormatReachesTheConverterAndReadsBackAsSet) {
    StartWithConverterPort();
    struct Case {
        const char* format;
        int dataSize, parity, stopSize;
    };
    // SET-PARITY: 1 none, 2 odd, 3 even.
    const Case cases[] = {{"7E1", 7, 3, 1}, {"8O2", 8, 2, 2}, {"5N1", 5, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        m_converter.Mark();
        auto application = Pyserial(c.format);
        ASSERT_EQ(application->Line(), "open");
        EXPECT_EQ(application->Ask("format"), std::string("format ") + c.format);
        EXPECT_TRUE(m_converter.WaitFor({{SetDataSize, c.dataSize}, {SetParity, c.parity}}));
        EXPECT_TRUE(m_converter.WaitFor({{SetStopSize, c.stopSize}}));
        // The converter drops the link and takes it back: the application's format again.
        m_converter.Drop();
        m_converter.Mark();
        ASSERT_TRUE(m_converter.Accept());
        EXPECT_TRUE(m_converter.WaitFor({{SetDataSize, c.dataSize}, {SetParity, c.parity}}));
        EXPECT_EQ(application->Ask("format"), std::string("format ") + c.format);
        // The application closes: its format stays with the port, and a reconnect with nobody on the port
        // sends it again, not the far end's own.
        application->Tell("close");
        EXPECT_TRUE(application->Ended());
        m_converter.Drop();
        m_converter.Mark();
        ASSERT_TRUE(m_converter.Accept());
        EXPECT_TRUE(m_converter.WaitFor({{SetDataSize, c.dataSize}, {SetParity, c.parity}}));
        EXPECT_FALSE(m_converter.Find({{SetDataSize, 6}}));
    }
}

TEST_F(SerialPreloadTest, PyserialDrivesDtrRtsAndBreakAndReadsTheConvertersLines) {
    StartWithConverterPort();
    auto application = Pyserial("8N1");
    ASSERT_EQ(application->Line(), "open");
    m_converter.Mark();
    EXPECT_EQ(application->Ask("dtr 0"), "done");
    EXPECT_EQ(application->Ask("dtr 1"), "done");
    EXPECT_EQ(application->Ask("rts 0"), "done");
    EXPECT_EQ(application->Ask("rts 1"), "done");
    EXPECT_TRUE(m_converter.WaitFor({{SetControl, 9}, {SetControl, 8}, {SetControl, 12}, {SetControl, 11}}));

    // NOTIFY-MODEMSTATE in RFC 2217's sense: CTS (0x10) and DCD (0x80) active.
    EXPECT_EQ(application->Ask("lines"), "lines cts=0 dsr=0 cd=0 ri=0");
    ASSERT_TRUE(m_converter.Notify(0x90));
    std::string lines;
    EXPECT_TRUE(
        WaitFor([&] { return (lines = application->Ask("lines")) == "lines cts=1 dsr=0 cd=1 ri=0"; }, 20000))
        << lines;

    // pyserial asks tcsendbreak for one unit, which the C library makes a break of 100 ms, as it would
    // on a physical port; libc's own duration in milliseconds gives a break of that length.
    struct BreakCase {
        const char* command;
        std::chrono::milliseconds shortest;
    };
    for (const BreakCase& c : {BreakCase{"break 0.3", std::chrono::milliseconds(80)},
                               BreakCase{"tcsendbreak 300", std::chrono::milliseconds(270)}}) {
        SCOPED_TRACE(c.command);
        m_converter.Mark();
        application->Tell(c.command);
        ASSERT_TRUE(m_converter.WaitFor({{SetControl, 5}, {SetControl, 6}}));
        EXPECT_EQ(application->Line(), "done");
        const auto commands = *m_converter.Find({{SetControl, 5}, {SetControl, 6}});
        EXPECT_GE(commands[1].at - commands[0].at, c.shortest);
    }
    application->Tell("close");
    EXPECT_TRUE(application->Ended());
}

#ifdef TOLVEX_TEST_QT_SERIAL
TEST_F(SerialPreloadTest, QtSerialPortSetsSevenEvenOneAndTogglesDtr) {
    StartWithConverterPort();
    m_converter.Mark();
    SerialApplication application(ProgramEnvironment(), TOLVEX_TEST_QT_SERIAL,
                                  {QString::fromStdString(LinkPath("COM7"))});
    EXPECT_EQ(application.Line(), "format 7E1");
    EXPECT_EQ(application.Line(), "dtr toggled");
    EXPECT_TRUE(application.Ended());
    EXPECT_EQ(application.Process().exitCode(), 0);
    EXPECT_TRUE(m_converter.WaitFor({{SetDataSize, 7}, {SetParity, 3}, {SetStopSize, 1}}));
    EXPECT_TRUE(m_converter.WaitFor({{SetControl, 9}, {SetControl, 8}}));
}
#endif

TEST_F(SerialPreloadTest, ModemLineChangeWakesAWaitingCProgramAndASignalInterruptsIt) {
    StartWithConverterPort();
    {
        SerialApplication waiter(ProgramEnvironment(), TOLVEX_TEST_MODEM_WAIT,
                                 {QString::fromStdString(LinkPath("COM7"))});
        ASSERT_EQ(waiter.Line(), "waiting");
        // The wait is asked for only once the program has said so; a change before that is missed, so the
        // converter reports changes until the program wakes.
        int state = 0;
        const std::string line = waiter.LineWhileRepeating([&] { m_converter.Notify(state ^= 0x80); });
        EXPECT_EQ(line.rfind("woke dcd=", 0), 0u) << line;
        EXPECT_TRUE(waiter.Ended());
        EXPECT_EQ(waiter.Process().exitCode(), 0);
    }
    SerialApplication waiter(ProgramEnvironment(), TOLVEX_TEST_MODEM_WAIT,
                             {QString::fromStdString(LinkPath("COM7"))});
    ASSERT_EQ(waiter.Line(), "waiting");
    const std::string line =
        waiter.LineWhileRepeating([&] { ::kill(static_cast<pid_t>(waiter.Process().processId()), SIGUSR1); });
    EXPECT_EQ(line, "interrupted");
}

TEST_F(SerialPreloadTest, TolvexRunAppendsTheLibraryAndPassesTheExitCodeOn) {
    const CommandResult result = RunCommand({"run", "--", "/bin/sh", "-c", "echo \"$LD_PRELOAD\"; exit 7"});
    EXPECT_EQ(result.exitCode, 7) << result.errors;
    EXPECT_EQ(result.output, std::filesystem::canonical(TOLVEX_SERIAL_PRELOAD).string() + "\n");
    EXPECT_EQ(RunCommand({"run", "/nonexistent/program"}).exitCode, 127);
    EXPECT_EQ(RunCommand({"run"}).exitCode, 2);
}

TEST_F(SerialPreloadTest, CarrierFollowsTheLinkOfAPlainTcpPort) {
    SetSupervisionPeriod(300);
    Descriptor listener = ListenOn();
    StorePort([&](CVSPDataBasic& port) { TcpClientPort(port, "COM7", LocalPortOf(listener.Fd())); });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForLink("COM7"));
    Descriptor peer = AcceptFrom(listener, 30000);
    ASSERT_TRUE(peer.IsOpen());
    auto application = Pyserial("8N1", Loading::Preloaded);
    ASSERT_EQ(application->Line(), "open");
    std::string lines;
    EXPECT_TRUE(
        WaitFor([&] { return (lines = application->Ask("lines")) == "lines cts=1 dsr=1 cd=1 ri=0"; }, 20000))
        << lines;
    EXPECT_EQ(application->Ask("forked"), "forked cd=1");
    // The peer goes and nobody listens any more: the carrier drops.
    peer.Close();
    listener.Close();
    EXPECT_TRUE(
        WaitFor([&] { return (lines = application->Ask("lines")) == "lines cts=0 dsr=0 cd=0 ri=0"; }, 20000))
        << lines;
    application->Tell("close");
}

TEST_F(SerialPreloadTest, WithTolvexStoppedTheKernelAnswersAtOnce) {
    StartWithConverterPort();
    auto application = Pyserial("7E1", Loading::Preloaded);
    ASSERT_EQ(application->Line(), "open");
    EXPECT_EQ(application->Ask("kernel").rfind("kernel ok ", 0), 0u);
    ASSERT_EQ(StopProgram(), 0);
    const std::string answer = application->Ask("kernel");
    // "kernel <through the library> <straight to the kernel> <seconds>"
    char through[16] = {}, direct[16] = {};
    double took = 99;
    ASSERT_EQ(std::sscanf(answer.c_str(), "kernel %15s %15s %lf", through, direct, &took), 3) << answer;
    EXPECT_STREQ(through, direct);
    EXPECT_STRNE(through, "ok");
    EXPECT_LT(took, 0.5);
}

// The same calls on a plain pseudo-terminal, a file and a socket, with the program running and a port of
// its own: every result is the kernel's.
TEST_F(SerialPreloadTest, DescriptorsThatAreNotPortsAreLeftToTheKernel) {
    StartWithConverterPort();
    constexpr const char* Probe = R"(
import os, pty, socket, fcntl, termios, struct, ctypes, tempfile
libc = ctypes.CDLL(None, use_errno=True)
def through(fd, request, value):
    try:
        return 'ok ' + fcntl.ioctl(fd, request, struct.pack('i', value)).hex()
    except OSError as e:
        return 'errno %d' % e.errno
def direct(fd, request, value):
    buffer = ctypes.create_string_buffer(struct.pack('i', value), 64)
    if libc.syscall(16, fd, request, buffer) == 0:
        return 'ok ' + buffer.raw[:4].hex()
    return 'errno %d' % ctypes.get_errno()
master, slave = pty.openpty()
descriptors = {'pty': slave, 'file': tempfile.TemporaryFile().fileno(), 'socket': socket.socket().fileno()}
differences = []
for name, fd in descriptors.items():
    for request in (termios.TIOCMGET, termios.TIOCMBIS, termios.TIOCMBIC, 0x5427, 0x5428):  # 0x5427 TIOCSBRK, 0x5428 TIOCCBRK
        a, b = through(fd, request, termios.TIOCM_DTR), direct(fd, request, termios.TIOCM_DTR)
        if a != b:
            differences.append('%s %x: %s != %s' % (name, request, a, b))
# What the line format calls do, to be compared with a run without the library.
attributes = termios.tcgetattr(slave)
attributes[2] = (attributes[2] & ~termios.CSIZE) | termios.CS7 | termios.PARENB
try:
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    outcome = 'set'
except termios.error as e:
    outcome = 'refused %d' % e.args[0]
try:
    termios.tcsendbreak(slave, 0)
    outcome += ' break'
except termios.error as e:
    outcome += ' break refused %d' % e.args[0]
print("differences: " + ("; ".join(differences) or "none"), flush=True)
print('format: %s %x' % (outcome, termios.tcgetattr(slave)[2]), flush=True)
)";
    SerialApplication probe(ProgramEnvironment(), "/usr/bin/python3", {"-c", Probe});
    EXPECT_EQ(probe.Line(), "differences: none");
    const std::string withLibrary = probe.Line();
    SerialApplication bare(ProgramEnvironment(), "/usr/bin/python3", {"-c", Probe}, Loading::Bare);
    EXPECT_EQ(bare.Line(), "differences: none");
    const std::string withoutLibrary = bare.Line();
    EXPECT_FALSE(withoutLibrary.empty());
    EXPECT_EQ(withLibrary, withoutLibrary);
}

// A client that sends what is not a request is dropped; the port and its other clients go on.
TEST_F(SerialPreloadTest, AMisbehavingClientIsDroppedWithoutHarmToThePort) {
    StartWithConverterPort();
    const std::string endpoint = PortDirectory() + "/.COM7.lines";
    Descriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", endpoint.c_str());
    ASSERT_EQ(::connect(client.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(client.Send(std::string(32, 'x')));
    EXPECT_TRUE(client.WaitClosed(20000));
    auto application = Pyserial("7E1");
    ASSERT_EQ(application->Line(), "open");
    EXPECT_EQ(application->Ask("format"), "format 7E1");
    application->Tell("close");
    EXPECT_TRUE(application->Ended());
}

// Whoever may open the port may drive its lines, and nobody else: the endpoint has the port's own access,
// and another user cannot connect even where the folder lets them look in.
TEST_F(SerialPreloadTest, AnotherUserCannotUseTheEndpoint) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make another user";
    StartWithConverterPort();
    const std::string user = "tolvexlines" + std::to_string(::getpid() % 100000);
    ASSERT_EQ(std::system(("useradd --no-create-home --shell /usr/sbin/nologin " + user).c_str()), 0);
    struct RemoveUser {
        std::string name;
        ~RemoveUser() { std::system(("userdel " + name + " 2>/dev/null").c_str()); }
    } removeUser{user};
    const std::filesystem::path endpoint = std::filesystem::path(PortDirectory()) / ".COM7.lines";
    struct stat endpointState {
    }, deviceState{};
    ASSERT_EQ(::lstat(endpoint.c_str(), &endpointState), 0);
    ASSERT_EQ(::stat(LinkPath("COM7").c_str(), &deviceState), 0);
    EXPECT_TRUE(S_ISSOCK(endpointState.st_mode));
    EXPECT_EQ(endpointState.st_mode & 07777, 0600u);
    EXPECT_EQ(endpointState.st_uid, deviceState.st_uid);
    // The folders on the way are opened for others to look in, so that only the endpoint's own access
    // stands in the way.
    for (std::filesystem::path folder = PortDirectory(); folder != folder.root_path();
         folder = folder.parent_path()) {
        struct stat folderState {};
        ::stat(folder.c_str(), &folderState);
        ::chmod(folder.c_str(), (folderState.st_mode & 07777) | 0011);
    }
    const std::string command =
        "su -s /bin/sh " + user +
        " -c '/usr/bin/python3 -c \"import socket,sys; s=socket.socket(socket.AF_UNIX); "
        "s.connect(sys.argv[1])\" " +
        endpoint.string() + "' 2>&1";
    FILE* output = ::popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, output))
        text += buffer;
    const int status = ::pclose(output);
    EXPECT_NE(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
}

// A program that reads its port's settings from a signal handler while its main loop allocates, with the
// port at a descriptor far above the usual ones: the library's lookup must neither allocate nor lock.
TEST_F(SerialPreloadTest, ASignalHandlerReadsTheSettingsWhileTheProgramAllocates) {
    StartWithConverterPort();
    SerialApplication program(ProgramEnvironment(), TOLVEX_TEST_SIGNAL_SETTINGS,
                              {QString::fromStdString(LinkPath("COM7")), "1500", "3000"});
    const std::string line = program.Line(60000);
    ASSERT_TRUE(program.Ended(60000));
    EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.Process().exitCode(), 0) << line;
    int alarms = 0, shown = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "signals %d shown %d", &alarms, &shown), 2) << line;
    EXPECT_GT(alarms, 50);
    // The handler got the application's format from the running program, not the kernel's 8N1.
    EXPECT_GT(shown, 0) << line;
}

// An application that lets go of a port without the C library's close (fclose, close_range), a delete, and
// a new port on the same terminal number at the same descriptor: its settings go to the new port.
constexpr const char* ReuseDriver = R"(
import ctypes, os, sys, termios
libc = ctypes.CDLL(None, use_errno=True)
fd = -1
for line in sys.stdin:
    word = line.split()
    if word[0] == 'open':
        fd = os.open(word[1], os.O_RDWR | os.O_NOCTTY)
        print('fd %d' % fd, flush=True)
    elif word[0] == 'format':
        settings = termios.tcgetattr(fd)
        settings[2] = (settings[2] & ~termios.CSIZE & ~termios.PARODD) | termios.CS7 | termios.PARENB
        termios.tcsetattr(fd, termios.TCSANOW, settings)
        print('done', flush=True)
    elif word[0] == 'let-go':
        libc.syscall(3, fd)  # close(2) itself
        print('closed', flush=True)
)";

TEST_F(SerialPreloadTest, SettingsGoToThePortThatTookTheTerminalNumberOfADeletedOne) {
    StartWithConverterPort();
    FakeConverter second;
    SerialApplication application(ProgramEnvironment(), "/usr/bin/python3", {"-c", ReuseDriver});
    const std::string descriptor = application.Ask("open " + LinkPath("COM7"));
    ASSERT_EQ(descriptor.rfind("fd ", 0), 0u) << descriptor;
    struct stat first {};
    ASSERT_EQ(::stat(LinkPath("COM7").c_str(), &first), 0);
    EXPECT_EQ(application.Ask("format"), "done");
    EXPECT_TRUE(m_converter.WaitFor({{SetDataSize, 7}}));
    EXPECT_EQ(application.Ask("let-go"), "closed");
    // Deleted once the program has seen the application go.
    ASSERT_TRUE(WaitFor([&] { return RunCommand({"delete", "COM7"}).exitCode == 0; }, 30000));
    ASSERT_EQ(
        RunCommand({"add", "COM8", "--tcp-client", QString("127.0.0.1:%1").arg(second.Port()), "--rfc2217"})
            .exitCode,
        0);
    ASSERT_TRUE(WaitForLink("COM8"));
    ASSERT_TRUE(second.Accept());
    struct stat taken {};
    ASSERT_EQ(::stat(LinkPath("COM8").c_str(), &taken), 0);
    if (taken.st_rdev != first.st_rdev)
        GTEST_SKIP() << "another program took the terminal number meanwhile";
    // The deleted port comes back on another number, with its endpoint where it was.
    ASSERT_EQ(RunCommand({"add", "COM7", "--tcp-client", QString("127.0.0.1:%1").arg(m_converter.Port()),
                          "--rfc2217"})
                  .exitCode,
              0);
    ASSERT_TRUE(WaitForLink("COM7"));
    ASSERT_TRUE(m_converter.Accept());
    m_converter.Mark();
    second.Mark();
    ASSERT_EQ(application.Ask("open " + LinkPath("COM8")), descriptor);
    EXPECT_EQ(application.Ask("format"), "done");
    EXPECT_TRUE(second.WaitFor({{SetDataSize, 7}, {SetParity, 3}}));
    EXPECT_FALSE(m_converter.WaitFor({{SetDataSize, 7}}, 1000));
}

// The longest break libc's tcsendbreak and TCSBRKP can ask for lasts until a signal ends the call, which
// then ends the break as the kernel does.
TEST_F(SerialPreloadTest, TheLongestBreakLastsUntilASignalEndsIt) {
    StartWithConverterPort();
    auto application = Pyserial("8N1");
    ASSERT_EQ(application->Line(), "open");
    for (const char* call : {"tcsendbreak", "TCSBRKP"}) {
        SCOPED_TRACE(call);
        m_converter.Mark();
        application->Tell(std::string("longbreak ") + call + " 1");
        ASSERT_TRUE(m_converter.WaitFor({{SetControl, 5}, {SetControl, 6}}));
        const std::string line = application->Line();
        char outcome[32] = {};
        double took = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%31s %lf", outcome, &took), 2) << line;
        EXPECT_STREQ(outcome, "interrupted");
        EXPECT_GE(took, 0.9);
        const auto commands = *m_converter.Find({{SetControl, 5}, {SetControl, 6}});
        EXPECT_GE(commands[1].at - commands[0].at, std::chrono::milliseconds(800));
    }
    application->Tell("close");
    EXPECT_TRUE(application->Ended());
}

// A client of the line-control endpoint that speaks the wire itself. `attack`: tries to open the port,
// then asks for 7E1, DTR and RTS off and a 2 s break with each kind of descriptor but the port's.
// `waiters N`: holds the port and waits for a line change on N connections; says how many were taken.
constexpr const char* LineClient = R"(
import array, os, socket, struct, sys
endpoint, device, mode = sys.argv[1], sys.argv[2], sys.argv[3]
def message(op, *values):
    return struct.pack('=III5i', 0x4c565854, op, 0, *(list(values) + [0] * (5 - len(values))))
def ask(op, values, fd):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(20)
    try:
        s.connect(endpoint)
        rights = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array('i', [fd]))] if fd is not None else []
        s.sendmsg([message(op, *values)], rights)
        return s, len(s.recv(32)) == 32
    except OSError:
        return s, False
if mode == 'attack':
    try:
        os.close(os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK))
        print('open taken', flush=True)
    except OSError as e:
        print('open refused %d' % e.errno, flush=True)
    kinds = (('none', None), ('path', os.open(device, os.O_PATH)), ('other-terminal', os.openpty()[1]),
             ('file', os.open('/dev/null', os.O_RDWR)))
    for name, fd in kinds:
        results = []
        for op, values in ((2, (7, 2, 0, 0)), (4, (0, 6)), (7, (2000,))):
            s, answered = ask(op, values, fd)
            s.close()
            results.append('answered' if answered else 'dropped')
        print(name, *results, flush=True)
elif mode == 'waiters':
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    held = [ask(5, (0x40,), fd) for _ in range(int(sys.argv[4]))]
    print('waiting %d' % sum(1 for s, answered in held if answered), flush=True)
    sys.stdin.read()
)";

class LineControlAccessTest : public SerialPreloadTest {
protected:
    std::string Endpoint() const { return PortDirectory() + "/.COM7.lines"; }

    // The line client as the test's own user, or, run by root, as another user to whom the port and its
    // endpoint are open as they are to the port group on a gateway (TIOCEXCL does not hold root back).
    std::unique_ptr<SerialApplication> LineClientOfAnotherUser(const QStringList& arguments) {
        QStringList command{"-c", LineClient, QString::fromStdString(Endpoint()),
                            QString::fromStdString(LinkPath("COM7"))};
        command += arguments;
        if (::geteuid() != 0)
            return std::make_unique<SerialApplication>(ProgramEnvironment(), "/usr/bin/python3", command,
                                                       Loading::Bare);
        ::chmod(Endpoint().c_str(), 0666);
        ::chmod(std::filesystem::canonical(LinkPath("COM7")).c_str(), 0666);
        for (std::filesystem::path folder = PortDirectory(); folder != folder.root_path();
             folder = folder.parent_path()) {
            struct stat folderState {};
            ::stat(folder.c_str(), &folderState);
            ::chmod(folder.c_str(), (folderState.st_mode & 07777) | 0011);
        }
        return std::make_unique<SerialApplication>(
            ProgramEnvironment(), "/usr/bin/setpriv",
            QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3"} + command,
            Loading::Bare);
    }
};

TEST_F(LineControlAccessTest, WhileAnApplicationHoldsThePortExclusivelyNobodyElseDrivesItsLines) {
    StartWithConverterPort();
    auto holder = Pyserial("8N1");
    ASSERT_EQ(holder->Line(), "open");
    ASSERT_EQ(holder->Ask("exclusive"), "done");
    m_converter.Mark();
    auto attacker = LineClientOfAnotherUser({"attack"});
    EXPECT_EQ(attacker->Line(), "open refused 16"); // EBUSY
    for (const char* kind : {"none", "path", "other-terminal", "file"})
        EXPECT_EQ(attacker->Line(), std::string(kind) + " dropped dropped dropped");
    EXPECT_TRUE(attacker->Ended());
    EXPECT_FALSE(m_converter.WaitFor({{SetDataSize, 7}}, 1000));
    EXPECT_FALSE(m_converter.Find({{SetControl, 5}}).has_value()); // BREAK ON
    EXPECT_FALSE(m_converter.Find({{SetControl, 9}}).has_value()); // DTR off
    // The holder itself still drives the lines.
    EXPECT_EQ(holder->Ask("format"), "format 8N1");
    EXPECT_EQ(holder->Ask("dtr 0"), "done");
    EXPECT_TRUE(m_converter.WaitFor({{SetControl, 9}}));
    holder->Tell("close");
    EXPECT_TRUE(holder->Ended());
}

// Connects to the endpoint; closed when that fails.
Descriptor ConnectTo(const std::string& path) {
    Descriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(client.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        client.Close();
    return client;
}

TEST_F(LineControlAccessTest, IdleConnectionsAreDroppedAndOneUserCannotKeepOthersOut) {
    StartWithConverterPort();
    // A client that holds the port and waits for a line change is kept however long it waits.
    Descriptor port(::open(LinkPath("COM7").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(port.IsOpen());
    Descriptor waiter = ConnectTo(Endpoint());
    ASSERT_TRUE(waiter.IsOpen());
    tolvex_line_message wait{TOLVEX_LINE_MAGIC, TOLVEX_LINE_WAIT_LINES, 0, {TIOCM_CD}};
    ASSERT_EQ(SendWithDescriptor(waiter.Fd(), reinterpret_cast<const char*>(&wait), sizeof wait, port.Fd()),
              static_cast<ssize_t>(sizeof wait));
    ASSERT_EQ(waiter.Receive(sizeof wait, 20000).size(), sizeof wait);

    // Connections that send nothing, or half a request, are dropped.
    std::vector<Descriptor> idle;
    for (int i = 0; i < 64; ++i) {
        idle.push_back(ConnectTo(Endpoint()));
        const char half[10] = {};
        if (i % 2)
            (void)!::send(idle.back().Fd(), half, sizeof half, MSG_NOSIGNAL);
    }
    for (const Descriptor& client : idle)
        EXPECT_TRUE(client.WaitClosed(20000));
    std::string nothing;
    EXPECT_TRUE(waiter.ReadAvailable(nothing));
    EXPECT_TRUE(nothing.empty());

    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    // Another user that holds the port waits on 64 connections: only a share of them is taken, and an
    // application of this user is served as ever.
    auto flood = LineClientOfAnotherUser({"waiters", "64"});
    int waiting = -1;
    const std::string line = flood->Line();
    ASSERT_EQ(std::sscanf(line.c_str(), "waiting %d", &waiting), 1) << line;
    EXPECT_GT(waiting, 0);
    EXPECT_LE(waiting, static_cast<int>(CLineControlEndpoint::MaxClientsPerUser));
    auto application = Pyserial("7E1");
    ASSERT_EQ(application->Line(), "open");
    EXPECT_EQ(application->Ask("format"), "format 7E1");
    application->Tell("close");
    EXPECT_TRUE(application->Ended());
}

} // namespace

#endif
