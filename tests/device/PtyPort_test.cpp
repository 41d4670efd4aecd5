// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortLines.h"
#include "LineControlWire.h"
#include "LineRate.h"
#include "PassedDescriptors.h"
#include "PortTestSupport.h"
#include "PseudoTerminal.h"

#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Id of the fixture's port. Every other port in these tests takes kId + 1 or more, so one test can
// require that each id the fixture's recorder saw equals kId.
constexpr int kId = 8003;

// Each test gets a fresh temporary directory, a recorder and a pseudo-terminal port made there and
// created as COM3 in SetUp. The members are declared in the order m_dir, events, port. That lets
// port's initializer use the other two, and port is destroyed before them.
class PtyPortTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(port->Create("COM3"));
    }

    // Path of a port's link inside the temporary directory; without an argument, the fixture's
    // COM3.
    std::string Link(const std::string& name = "COM3") const { return (Directory() / name).string(); }
    fs::path Directory() const { return fs::path(m_dir.path().toStdString()); }

    // Opens the port as an application and waits until the port has noticed.
    std::unique_ptr<Application> OpenApplication() {
        // Counting the opens already seen lets the wait look for exactly one more, so this works
        // on the second and later opens of one test too.
        const int opensBefore = events.Count({"OpenClose", {1}});
        auto app = std::make_unique<Application>(Link());
        EXPECT_TRUE(app->IsOpen());
        EXPECT_TRUE(WaitFor([&] { return events.Count({"OpenClose", {1}}) == opensBefore + 1; }));
        return app;
    }

    void CloseApplication(Application& app) {
        // Same counting as OpenApplication, for {"OpenClose", {0}}.
        const int closesBefore = events.Count({"OpenClose", {0}});
        app.Close();
        EXPECT_TRUE(WaitFor([&] { return events.Count({"OpenClose", {0}}) == closesBefore + 1; }));
    }

    // port->Read results below zero add nothing. The string can end up longer than `count` if more
    // was waiting, and shorter if the bytes never came; callers compare it with the exact text
    // they expect.
    std::string ReadFromPort(std::size_t count) {
        std::string received;
        WaitFor([&] {
            unsigned char buffer[1024];
            int n = port->Read(buffer, sizeof buffer);
            received.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(std::max(n, 0)));
            return received.size() >= count;
        });
        return received;
    }

    // Write may take only part of what it is offered. Offsetting by `written` resends only the
    // rest, so no byte goes twice.
    bool WriteToPort(const std::string& bytes) {
        std::size_t written = 0;
        WaitFor([&] {
            written += static_cast<std::size_t>(
                port->Write(reinterpret_cast<const unsigned char*>(bytes.data()) + written,
                            static_cast<int>(bytes.size() - written)));
            return written == bytes.size();
        });
        return written == bytes.size();
    }

    QTemporaryDir m_dir;
    RecordingEvents events;
    // Built in the member initializer from m_dir's path and the recorder declared just above.
    std::unique_ptr<PortDevice> port = MakePtyPort(kId, events, m_dir.path().toStdString());
};

TEST_F(PtyPortTest, StartsRawSoNothingIsEchoedOrTranslated) {
    auto app = OpenApplication();
    termios tio{};
    ASSERT_EQ(tcgetattr(app->Fd(), &tio), 0);
    // None of canonical input, echo or signal characters are on. Any of them would change or
    // answer the bytes below.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // 9600 is the rate a fresh port starts with.
    EXPECT_EQ(cfgetospeed(&tio), B9600);

    ASSERT_TRUE(WriteToPort("ping\r\n"));
    EXPECT_EQ(app->Receive(6), "ping\r\n");
    // An echo of "ping" would reach the port ahead of the application's own answer.
    ASSERT_TRUE(app->Send("pong\n"));
    EXPECT_EQ(ReadFromPort(5), "pong\n");
    // After the five bytes of "pong\n" are read, nothing else is waiting. So nothing of "ping\r\n"
    // came back as an echo.
    EXPECT_EQ(port->GetInCount(), 0);
}

// A fresh pseudo-terminal lets group tty write to it (`write`, `wall`): a port is its user's alone.
TEST_F(PtyPortTest, APortIsItsUsersAlone) {
    struct stat device {};
    ASSERT_EQ(::stat(Link().c_str(), &device), 0);
    // The 07777 mask keeps the permission bits along with setuid, setgid and sticky. 0600 means
    // read and write for the owner only.
    EXPECT_EQ(device.st_mode & 07777, 0600u);
}

TEST_F(PtyPortTest, CarriesEveryByteValueBothWays) {
    auto app = OpenApplication();
    ASSERT_TRUE(app->MakeRaw(B115200));
    // Two rounds make 512 bytes, so every value appears and the change from 255 back to 0 is
    // carried too.
    const std::string all = AllByteValues() + AllByteValues();

    ASSERT_TRUE(WriteToPort(all));
    EXPECT_EQ(app->Receive(all.size()), all);

    ASSERT_TRUE(app->Send(all));
    // Waits until the port counts all 512 bytes as waiting, so the read below sees them all at
    // once rather than racing the application.
    EXPECT_TRUE(WaitFor([&] { return port->GetInCount() == static_cast<int>(all.size()); }));
    EXPECT_EQ(ReadFromPort(all.size()), all);
    EXPECT_EQ(port->GetInCount(), 0);
}

TEST_F(PtyPortTest, ReportsEveryOpenAndCloseWithTheModemLines) {
    EXPECT_FALSE(port->IsOpened());
    EXPECT_FALSE(port->GetDTR());
    EXPECT_FALSE(port->GetRTS());
    // Each round must add exactly one open, one close and one raise and drop of each line. A
    // duplicate event in any round breaks the equality with `round`.
    for (int round = 1; round <= 3; ++round) {
        auto app = OpenApplication();
        EXPECT_TRUE(port->IsOpened());
        EXPECT_TRUE(port->GetDTR());
        EXPECT_TRUE(port->GetRTS());
        CloseApplication(*app);
        EXPECT_FALSE(port->IsOpened());
        EXPECT_FALSE(port->GetDTR());
        EXPECT_FALSE(port->GetRTS());
        EXPECT_EQ(events.Count({"OpenClose", {1}}), round);
        EXPECT_EQ(events.Count({"OpenClose", {0}}), round);
        EXPECT_EQ(events.Count({"DTR", {1}}), round);
        EXPECT_EQ(events.Count({"DTR", {0}}), round);
        EXPECT_EQ(events.Count({"RTS", {1}}), round);
        EXPECT_EQ(events.Count({"RTS", {0}}), round);
    }
    // Opening and closing alone must never raise a break.
    EXPECT_EQ(events.CountKind("Break"), 0);
    EXPECT_FALSE(events.raisedOffThread);
    // Every event came from the fixture's port, so no other id leaked into its recorder.
    EXPECT_TRUE(std::all_of(events.ids.begin(), events.ids.end(), [](int id) { return id == kId; }));
}

// Create runs on a separate thread that has ended before the open. The open must still be reported
// on the test thread, which made otherEvents.
TEST_F(PtyPortTest, AnOpenAfterCreateOnAnotherThreadIsReportedOnTheEventThread) {
    RecordingEvents otherEvents;
    auto other = MakePtyPort(kId + 1, otherEvents, m_dir.path().toStdString());
    bool created = false;
    std::thread job([&] { created = other->Create("COM4"); });
    job.join();
    ASSERT_TRUE(created);
    Application app(Link("COM4"));
    ASSERT_TRUE(app.IsOpen());
    EXPECT_TRUE(WaitFor([&] { return otherEvents.Count({"OpenClose", {1}}) == 1; }));
    EXPECT_FALSE(otherEvents.raisedOffThread);
}

TEST_F(PtyPortTest, MorePortsThanTheSystemAllowsWatchInstancesStillReportOpens) {
    // The system lets a user hold only 128 inotify instances; the program may make 256 ports.
    std::vector<std::unique_ptr<RecordingEvents>> recorders;
    std::vector<std::unique_ptr<PortDevice>> ports;
    // 200 ports named COM100 to COM299, more than the 128 watch instances mentioned above. The
    // last one is opened.
    for (int i = 0; i < 200; ++i) {
        recorders.push_back(std::make_unique<RecordingEvents>());
        ports.push_back(MakePtyPort(kId + 1 + i, *recorders.back(), m_dir.path().toStdString()));
        ASSERT_TRUE(ports.back()->Create("COM" + std::to_string(100 + i))) << i;
    }
    Application app(Link("COM299"));
    ASSERT_TRUE(app.IsOpen());
    EXPECT_TRUE(WaitFor([&] { return recorders.back()->Count({"OpenClose", {1}}) == 1; }));
    // The first of the 200 ports saw nothing, so the open of COM299 was not reported against
    // another port.
    EXPECT_EQ(recorders.front()->log.size(), 0u);
}

// One setting an application makes: how to make it, the event it must raise, and a check of the
// port's getters afterwards.
struct SettingsCase {
    const char* what;
    std::function<bool(Application&)> apply;
    PortEvent expected;
    std::function<bool(PortDevice&)> check;
};

TEST_F(PtyPortTest, ReportsWhatTheApplicationSets) {
    // Each case is opened and closed on its own. The rate cases use MakeRaw with a named speed or
    // SetAnyLineRate for 250000; the others add control or input flags to 9600.
    const std::vector<SettingsCase> cases = {
        {"named rate",
         [](Application& a) { return a.MakeRaw(B115200); },
         {"BaudRate", {115200}},
         [](PortDevice& p) { return p.GetBaudRate() == 115200; }},
        {"rate without a name",
         [](Application& a) { return a.MakeRaw(B9600) && SetAnyLineRate(a.Fd(), 250000); },
         {"BaudRate", {250000}},
         [](PortDevice& p) { return p.GetBaudRate() == 250000; }},
        {"two stop bits",
         [](Application& a) { return a.MakeRaw(B9600, CSTOPB); },
         {"LineControl", {2, 0, 8}},
         [](PortDevice& p) {
             // The event above lists stop bits, parity and data bits in that order, as
             // RecordingEvents::OnLineControl writes them: {2, 0, 8}.
             return p.GetStopBits() == serial::StopBits::Two && p.GetParity() == serial::Parity::None &&
                    p.GetDataBits() == 8;
         }},
        {"RTS/CTS",
         [](Application& a) { return a.MakeRaw(B9600, CRTSCTS); },
         {"FlowControl", {0x08, 0x80}},
         [](PortDevice& p) {
             // CRTSCTS alone must set both ctsOutput and rtsInput.
             return p.GetFlowControl() == serial::FlowControl{.ctsOutput = true, .rtsInput = true};
         }},
        {"XON/XOFF",
         [](Application& a) { return a.MakeRaw(B9600, 0, IXON | IXOFF); },
         {"FlowControl", {0, 0x03}},
         [](PortDevice& p) {
             // IXON maps to xonOutput and IXOFF to xoffInput.
             return p.GetFlowControl() == serial::FlowControl{.xonOutput = true, .xoffInput = true};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto app = OpenApplication();
        // Counting first makes the wait look for one more, even if an earlier case already raised
        // the same event.
        const int before = events.Count(c.expected);
        ASSERT_TRUE(c.apply(*app));
        EXPECT_TRUE(WaitFor([&] { return events.Count(c.expected) == before + 1; }));
        EXPECT_TRUE(c.check(*port));
        // Settings keep being reported after the application cleared EXTPROC with a plain raw setup.
        ASSERT_TRUE(app->MakeRaw(B4800));
        // From the second case on, the 4800 event count already passes, so it is the port's getter
        // that must reach 4800 this time.
        EXPECT_TRUE(WaitFor([&] {
            return events.Count({"BaudRate", {4800}}) >= 1 && port->GetBaudRate() == 4800;
        }));
        CloseApplication(*app);
    }
}

TEST_F(PtyPortTest, HangingUpWithRateZeroDropsDtrAndKeepsTheRate) {
    auto app = OpenApplication();
    ASSERT_TRUE(app->MakeRaw(B19200));
    ASSERT_TRUE(WaitFor([&] { return port->GetBaudRate() == 19200; }));
    // Speed B0 asks the line to hang up.
    ASSERT_TRUE(app->MakeRaw(B0));
    EXPECT_TRUE(WaitFor([&] { return events.Count({"DTR", {0}}) == 1; }));
    EXPECT_FALSE(port->GetDTR());
    // The hang-up leaves the last real rate, 19200, in place, and no event reports a rate of 0.
    EXPECT_EQ(port->GetBaudRate(), 19200);
    EXPECT_EQ(events.Count({"BaudRate", {0}}), 0);
    ASSERT_TRUE(app->MakeRaw(B19200));
    // Two DTR raises: the one from the open and the one when a real rate replaces B0.
    EXPECT_TRUE(WaitFor([&] { return events.Count({"DTR", {1}}) == 2; }));
    EXPECT_TRUE(port->GetDTR());
}

TEST_F(PtyPortTest, NextApplicationFindsTheSettingsMadeWithSttyButNoOldBytes) {
    auto first = OpenApplication();
    ASSERT_TRUE(first->MakeRaw(B19200));
    ASSERT_TRUE(WriteToPort("stale"));
    // The five bytes sit unread in the first application's input when it closes.
    ASSERT_TRUE(WaitFor([&] { return first->Waiting() == 5; }));
    ASSERT_TRUE(first->Send("last words"));
    CloseApplication(*first);

    // What the first application wrote before closing can still be drained.
    EXPECT_EQ(ReadFromPort(10), "last words");

    // stty runs as a separate process while no application holds the port, and must exit with
    // status 0.
    ASSERT_EQ(QProcess::execute("stty", {"-F", QString::fromStdString(Link()), "115200", "cstopb"}), 0);
    // A tool that opens the port without setting the line finds what stty left, as on a physical port.
    auto second = OpenApplication();
    // The five unread bytes of the first application are gone for the second.
    EXPECT_EQ(second->Waiting(), 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(second->Fd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B115200);
    EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
    EXPECT_TRUE(WaitFor(
        [&] { return port->GetBaudRate() == 115200 && port->GetStopBits() == serial::StopBits::Two; }));
    ASSERT_TRUE(WriteToPort("fresh"));
    EXPECT_EQ(second->Receive(5), "fresh");
}

// Sets the line as a program using the kernel's line discipline does: input and local flags as given.
bool SetDiscipline(int fd, tcflag_t iflag, tcflag_t lflag) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_iflag = iflag;
    tio.c_lflag = lflag;
    tio.c_cc[VERASE] = 0x7F;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// What an application gets from its reads (in canonical mode one line each) until `total` bytes came.
std::vector<std::string> ReadPieces(int fd, std::size_t total) {
    std::vector<std::string> pieces;
    std::size_t got = 0;
    WaitFor([&] {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            pieces.emplace_back(buffer, static_cast<std::size_t>(n));
            got += static_cast<std::size_t>(n);
        }
        return got >= total;
    });
    return pieces;
}

// A pseudo-terminal pair nobody else touches: the reference for how the kernel treats a terminal.
struct PlainPty {
    PlainPty() {
        // The master is non-blocking. The slave is opened only if grantpt and unlockpt succeed;
        // otherwise it stays -1, which the test asserts against.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~PlainPty() {
        close(slave);
        close(master);
    }
    int master = -1;
    int slave = -1;
};

// Each case runs first on a plain pseudo-terminal to pin down what the kernel does, then on the
// port with the same flags and input.
TEST_F(PtyPortTest, TheApplicationsLineDisciplineWorksAsOnAPlainPseudoTerminal) {
    struct Case {
        const char* what;
        tcflag_t iflag;
        tcflag_t lflag;
        std::string input;
        std::vector<std::string> reads;
    };
    // Traces: in "line editing" the 0x7F after x erases it under the VERASE set by SetDiscipline,
    // so "abx" 0x7F "c\n" reads "abc\n". With ISTRIP, 0xC1 and 0xC2 lose their top bit and become
    // 0x41 and 0x42, "AB".
    const std::vector<Case> cases = {
        {"canonical lines with CR read as NL", ICRNL, ICANON, "partial\rsecond\n", {"partial\n", "second\n"}},
        {"canonical lines ignoring CR", IGNCR, ICANON, "one\r\ntwo\r\n", {"one\n", "two\n"}},
        {"line editing",
         0,
         ICANON,
         "abx\x7f"
         "c\n",
         {"abc\n"}},
        {"NL read as CR, not canonical", INLCR, 0, "a\nb", {"a\rb"}},
        {"eighth bit stripped", ISTRIP, 0, "\xC1\xC2", {"AB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t total = 0;
        // The expected byte count, for example 8 + 7 = 15 for "partial\n" and "second\n", which is
        // also the length of the input "partial\rsecond\n".
        for (const std::string& piece : c.reads)
            total += piece.size();
        const bool canonical = (c.lflag & ICANON) != 0;
        // Without ICANON, how bytes split across reads depends on timing, so the pieces are
        // compared as one string. Canonical reads keep one piece per line.
        auto joinedUnlessCanonical = [&](std::vector<std::string> pieces) {
            if (canonical)
                return pieces;
            std::string joined;
            for (const std::string& piece : pieces)
                joined += piece;
            return std::vector<std::string>{joined};
        };

        PlainPty plain;
        ASSERT_GE(plain.slave, 0);
        ASSERT_TRUE(SetDiscipline(plain.slave, c.iflag, c.lflag));
        // Written on the master, the side a device would write from.
        ASSERT_EQ(write(plain.master, c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
        EXPECT_EQ(joinedUnlessCanonical(ReadPieces(plain.slave, total)), c.reads);

        auto app = OpenApplication();
        // Same flags on the application's end of the port, then the same input from the port's
        // side.
        ASSERT_TRUE(SetDiscipline(app->Fd(), c.iflag, c.lflag));
        ASSERT_TRUE(WriteToPort(c.input));
        EXPECT_EQ(joinedUnlessCanonical(ReadPieces(app->Fd(), total)), c.reads);
        CloseApplication(*app);
    }
}

// Zero timeout: true only if the descriptor can take output right now.
bool CanWrite(int fd) {
    pollfd pfd{fd, POLLOUT, 0};
    return poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLOUT);
}

TEST_F(PtyPortTest, XoffFromTheDeviceHoldsTheApplicationsOutputUntilXon) {
    auto app = OpenApplication();
    // IXON lets the application's line discipline obey XOFF and XON arriving from the device.
    ASSERT_TRUE(app->MakeRaw(B9600, 0, IXON));
    ASSERT_TRUE(WriteToPort("\x13"));
    ASSERT_TRUE(WaitFor([&] { return !CanWrite(app->Fd()); }));
    // While output is held, the non-blocking write takes nothing and fails.
    EXPECT_EQ(write(app->Fd(), "held", 4), -1);

    ASSERT_TRUE(WriteToPort("\x11"));
    ASSERT_TRUE(WaitFor([&] { return CanWrite(app->Fd()); }));
    ASSERT_TRUE(app->Send("held"));
    EXPECT_EQ(ReadFromPort(4), "held");
    // Neither control character reached the application as data.
    ASSERT_TRUE(WriteToPort("data"));
    EXPECT_EQ(app->Receive(4), "data");
    // Only "data" arrived and nothing else waits, so the discipline took the 0x13 and 0x11 bytes
    // itself.
    EXPECT_EQ(app->Waiting(), 0);

    // An XOFF the last application got does not hold the next one.
    ASSERT_TRUE(WriteToPort("\x13"));
    // This XOFF holds the first application's output at the moment it closes.
    ASSERT_TRUE(WaitFor([&] { return !CanWrite(app->Fd()); }));
    CloseApplication(*app);
    auto next = OpenApplication();
    // A new open starts with output free even though the last one closed while held.
    EXPECT_TRUE(CanWrite(next->Fd()));
    ASSERT_TRUE(next->Send("free"));
    EXPECT_EQ(ReadFromPort(4), "free");
}

TEST_F(PtyPortTest, InCanonicalModeRateChangesAreSeenAloneAndBeforeTheBytesWrittenAfterThem) {
    auto app = OpenApplication();
    ASSERT_TRUE(SetDiscipline(app->Fd(), ICRNL, ICANON));
    // Once a line has come through, the port has taken the canonical settings.
    ASSERT_TRUE(WriteToPort("ready\r"));
    // ICRNL turns "ready\r" into the single line "ready\n", 6 bytes.
    ASSERT_EQ(ReadPieces(app->Fd(), 6), std::vector<std::string>{"ready\n"});
    // Reads the current settings and changes only the speed, so the canonical flags stay as set.
    auto setRate = [&](speed_t speed) {
        termios tio{};
        return tcgetattr(app->Fd(), &tio) == 0 && cfsetspeed(&tio, speed) == 0 &&
               tcsetattr(app->Fd(), TCSANOW, &tio) == 0;
    };
    ASSERT_TRUE(setRate(B19200));
    EXPECT_TRUE(WaitFor([&] { return events.Count({"BaudRate", {19200}}) == 1; }));

    // Taken at once, before the event loop has seen anything: the bytes are handed out only once the
    // change they were written after has been raised.
    ASSERT_TRUE(setRate(B38400));
    ASSERT_TRUE(app->Send("after\n"));
    std::string received;
    bool rateRaisedFirst = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // A hand-written loop rather than WaitFor, so the event count can be sampled right when the
    // first bytes come out, before processEvents runs again.
    while (received.size() < 6 && std::chrono::steady_clock::now() < deadline) {
        unsigned char buffer[64];
        const int n = port->Read(buffer, sizeof buffer);
        // Checked only on the first read that yields data; later reads leave the flag as it was.
        if (n > 0 && received.empty())
            rateRaisedFirst = events.Count({"BaudRate", {38400}}) == 1;
        received.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(std::max(n, 0)));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(received, "after\n");
    EXPECT_TRUE(rateRaisedFirst);
}

// What the serial preload library asks of a port's line-control endpoint: one request with the port's
// descriptor `portFd`, sent without waiting, whose answer comes once the event loop has served it.
class LineRequest {
public:
    // The path is copied with snprintf bounded by sun_path's size. The magic value is filled in
    // here, so callers leave that field 0. m_sent is true only if connect succeeded and the whole
    // request went out with portFd attached.
    LineRequest(const fs::path& endpoint, int portFd, tolvex_line_message request)
        : m_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", endpoint.c_str());
        request.magic = TOLVEX_LINE_MAGIC;
        m_sent = connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 SendWithDescriptor(m_fd, reinterpret_cast<const char*>(&request), sizeof request, portFd) ==
                     static_cast<ssize_t>(sizeof request);
    }
    ~LineRequest() { close(m_fd); }
    bool Sent() const { return m_sent; }
    // MSG_PEEK leaves the answer queued, so repeated calls keep returning true. MSG_DONTWAIT
    // returns at once. Only a full message-sized answer counts.
    bool Answered() const {
        tolvex_line_message answer{};
        return recv(m_fd, &answer, sizeof answer, MSG_PEEK | MSG_DONTWAIT) ==
               static_cast<ssize_t>(sizeof answer);
    }

private:
    int m_fd;
    bool m_sent = false;
};

// As tcsendbreak and a change with TCSADRAIN drain the output first on a physical port, a break or a line
// format asked for after bytes reaches the engine only once those bytes were handed out, however many
// the device still held.
TEST_F(PtyPortTest, ABreakOrFormatAskedForAfterBytesIsRaisedOnceTheyAreHandedOut) {
    struct Case {
        tolvex_line_message request;
        PortEvent raised;
    };
    // One break request and one format request. The format event is expected as {2, 2, 7}: stop
    // bits, parity by its number, and data bits.
    const Case cases[] = {
        {{0, TOLVEX_LINE_BREAK, 0, {-1}}, {"Break", {1}}},
        {{0, TOLVEX_LINE_SET_FORMAT, 0, {7, 2, 2, 0}}, {"LineControl", {2, 2, 7}}},
    };
    auto app = OpenApplication();
    ASSERT_TRUE(app->MakeRaw(B9600));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raised.kind);
        // More than the port stages by itself, less than the kernel holds for an application nobody reads.
        const std::string bytes(12000, 'b');
        ASSERT_TRUE(app->Send(bytes));
        // Sent right after the 12000 bytes, on the same descriptor the application wrote them on.
        LineRequest request(CPortLines::EndpointOf(Link()), app->Fd(), c.request);
        ASSERT_TRUE(request.Sent());
        // The application is answered at once, whatever still waits.
        ASSERT_TRUE(WaitFor([&] { return request.Answered(); }));
        std::string received;
        // SIZE_MAX marks that the event has not been seen yet.
        std::size_t receivedWhenRaised = SIZE_MAX;
        WaitFor([&] {
            unsigned char buffer[1024];
            const int n = port->Read(buffer, sizeof buffer);
            received.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(std::max(n, 0)));
            // Records how many bytes the port had handed out when the event first appeared.
            if (receivedWhenRaised == SIZE_MAX && events.Count(c.raised) == 1)
                receivedWhenRaised = received.size();
            return receivedWhenRaised != SIZE_MAX && received.size() >= bytes.size();
        });
        EXPECT_EQ(received.size(), bytes.size());
        // Equal to 12000 only if the event appeared after the last byte was read, never partway
        // through.
        EXPECT_EQ(receivedWhenRaised, bytes.size());
    }
}

// A port looks at settings the kernel does not report less and less often as its application stays quiet;
// a change after the silence is still seen, and before the bytes the application writes after it.
TEST_F(PtyPortTest, InCanonicalModeARateChangeAfterALongSilenceIsSeenBeforeTheBytesAfterIt) {
    struct Case {
        std::chrono::milliseconds silence;
        speed_t speed;
        int baudRate;
        bool bytesAfter;
    };
    // Past the short interval and past the long one, seen on the port's own; then with bytes after it.
    const Case cases[] = {
        {1500ms, B57600, 57600, false}, {6000ms, B38400, 38400, false}, {6000ms, B19200, 19200, true}};
    auto app = OpenApplication();
    ASSERT_TRUE(SetDiscipline(app->Fd(), ICRNL, ICANON));
    ASSERT_TRUE(WriteToPort("ready\r"));
    ASSERT_EQ(ReadPieces(app->Fd(), 6), std::vector<std::string>{"ready\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baudRate);
        // The silence itself is what is tested.
        QEventLoop silence;
        // A nested event loop keeps the port's timers and watches running during the silence, as
        // they run in the program.
        QTimer::singleShot(c.silence, &silence, &QEventLoop::quit);
        silence.exec();
        termios tio{};
        ASSERT_EQ(tcgetattr(app->Fd(), &tio), 0);
        ASSERT_EQ(cfsetspeed(&tio, c.speed), 0);
        ASSERT_EQ(tcsetattr(app->Fd(), TCSANOW, &tio), 0);
        // With no bytes after it, the port must notice the change by its own checks.
        if (!c.bytesAfter) {
            EXPECT_TRUE(WaitFor([&] { return events.Count({"BaudRate", {c.baudRate}}) == 1; }));
            EXPECT_EQ(port->GetBaudRate(), c.baudRate);
            continue;
        }
        ASSERT_TRUE(app->Send("x"));
        bool raisedBeforeTheByte = false;
        // Reads one byte at most, and records whether the rate event had already been raised when
        // that byte came out.
        EXPECT_TRUE(WaitFor([&] {
            unsigned char byte = 0;
            if (port->Read(&byte, 1) != 1)
                return false;
            raisedBeforeTheByte = events.Count({"BaudRate", {c.baudRate}}) == 1;
            return true;
        }));
        EXPECT_TRUE(raisedBeforeTheByte);
        EXPECT_EQ(port->GetBaudRate(), c.baudRate);
    }
}

TEST_F(PtyPortTest, NothingIsWrittenWhileNoApplicationHasThePort) {
    // No application has the port open, so Write takes nothing and returns 0.
    const unsigned char byte = 'x';
    EXPECT_EQ(port->Write(&byte, 1), 0);
    auto app = OpenApplication();
    // The byte refused above was not kept for the next application either.
    EXPECT_EQ(app->Waiting(), 0);
}

TEST_F(PtyPortTest, WriteTakesWhatFitsAndSaysWhenThereIsRoomAgain) {
    auto app = OpenApplication();
    // 256 KiB is offered at once. The port takes some but not all, leaving the rest to the caller.
    const std::string big(256 * 1024, 'z');
    const int taken =
        port->Write(reinterpret_cast<const unsigned char*>(big.data()), static_cast<int>(big.size()));
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, static_cast<int>(big.size()));

    const int readyBefore = events.CountKind("DeviceReady");
    EXPECT_EQ(app->Receive(static_cast<std::size_t>(taken)).size(), static_cast<std::size_t>(taken));
    // Once the application has drained what was taken, DeviceReady tells the caller there is room
    // again.
    EXPECT_TRUE(WaitFor([&] { return events.CountKind("DeviceReady") > readyBefore; }));
    EXPECT_GT(port->Write(reinterpret_cast<const unsigned char*>(big.data()), 1024), 0);
}

TEST_F(PtyPortTest, AnnouncesBytesFromTheApplication) {
    auto app = OpenApplication();
    const int readyBefore = events.CountKind("DeviceReady");
    ASSERT_TRUE(app->Send("data"));
    EXPECT_TRUE(WaitFor([&] { return events.CountKind("DeviceReady") > readyBefore; }));
    // All four bytes are counted as waiting at the port.
    EXPECT_EQ(port->GetInCount(), 4);
}

// Runs the event loop as the program does for `duration`; returns the CPU time this thread used meanwhile.
std::chrono::microseconds BusyTimeOfEventLoop(std::chrono::milliseconds duration) {
    auto threadCpu = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    const auto before = threadCpu();
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
    return threadCpu() - before;
}

TEST_F(PtyPortTest, BytesLeftWaitingDoNotKeepWakingTheProgram) {
    auto app = OpenApplication();
    // More than the port reads ahead (8 KiB) and the device holds, so bytes are left waiting in it.
    const std::string lots(256 * 1024, 'w');
    // A separate thread sends, because Send keeps retrying while the pseudo-terminal is full, and
    // this thread must run the event loop meanwhile.
    std::thread writer([&] { app->Send(lots); });
    const bool filled = WaitFor([&] { return port->GetInCount() > 8 * 1024; });
    EXPECT_TRUE(filled) << port->GetInCount();
    // Nobody reads: a level-triggered watch would report the waiting bytes on every loop turn.
    const int readyBefore = events.CountKind("DeviceReady");
    const auto busyWhileWaiting = BusyTimeOfEventLoop(300ms);
    // At most one DeviceReady in 300 ms while the bytes sit unread.
    EXPECT_LE(events.CountKind("DeviceReady") - readyBefore, 1);
    // 30 ms of CPU in 300 ms of loop, that is under 10 %.
    EXPECT_LT(busyWhileWaiting, 30ms) << "the event loop spins";

    // Draining everything lets the writer finish before it is joined.
    EXPECT_EQ(ReadFromPort(lots.size()).size(), lots.size());
    writer.join();
    CloseApplication(*app);
    const std::size_t eventsAfterClose = events.log.size();
    // After the close, 300 ms of loop must raise no event and stay under the same CPU limit.
    const auto busyWhileClosed = BusyTimeOfEventLoop(300ms);
    EXPECT_EQ(events.log.size(), eventsAfterClose) << "a hung-up master must not be reported again and again";
    EXPECT_LT(busyWhileClosed, 30ms) << "the event loop spins";
}

TEST_F(PtyPortTest, NamesTheProgramHoldingThePort) {
    // Before any open, and again after each close, the name is empty.
    EXPECT_EQ(port->GetProgramName(), "");
    {
        auto app = OpenApplication();
        // The test process holds the port, so the name is its own executable's file name.
        EXPECT_EQ(port->GetProgramName(), fs::read_symlink("/proc/self/exe").filename().string());
        CloseApplication(*app);
    }
    EXPECT_EQ(port->GetProgramName(), "");

    QProcess sleeper;
    // sleep gets the port as standard input, so opening it is the child's open.
    sleeper.setStandardInputFile(QString::fromStdString(Link()));
    sleeper.start("sleep", {"60"});
    ASSERT_TRUE(sleeper.waitForStarted());
    // Two opens: the one in the block above and sleep's.
    EXPECT_TRUE(WaitFor([&] { return port->IsOpened() && events.Count({"OpenClose", {1}}) == 2; }));
    EXPECT_EQ(port->GetProgramName(), "sleep");
    sleeper.kill();
    sleeper.waitForFinished();
    EXPECT_TRUE(WaitFor([&] { return events.Count({"OpenClose", {0}}) == 2; }));
}

// Each container has pseudo-terminals of its own, numbered from 0 like ours: a program holding the same
// number there does not hold our port.
TEST_F(PtyPortTest, AProgramHoldingTheSameNumberInAContainerIsNotTakenForThePortsProgram) {
    const std::string slave = fs::read_symlink(Link()).string();
    // The terminal number is the last part of the slave path, for example "5" from "/dev/pts/5".
    const std::string number = slave.substr(slave.rfind('/') + 1);
    // A mount namespace with a new instance of the pseudo-terminal file system, where python opens
    // terminals until it holds the one with our port's number.
    const QString holdSameNumber =
        QString::fromStdString("mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts && mount --bind "
                               "/dev/pts/ptmx /dev/ptmx "
                               "|| exit 3; exec python3 -c '\n"
                               "import os, sys, time\n"
                               "held = []\n"
                               "while True:\n"
                               "    held.append(os.openpty())\n"
                               "    if os.ttyname(held[-1][1]) == \"/dev/pts/" +
                               number +
                               "\": break\n"
                               "print(\"held\", flush=True)\n"
                               "time.sleep(60)\n'");
    QProcess container;
    // unshare gives the shell its own mount namespace. The script exits with 3 if the
    // pseudo-terminal file system cannot be mounted there.
    container.start("unshare", {"--mount", "--fork", "sh", "-c", holdSameNumber});
    ASSERT_TRUE(container.waitForStarted());
    ASSERT_TRUE(
        WaitFor([&] { return container.state() != QProcess::Running || container.canReadLine(); }, 10000));
    // Having quit instead of printing means the mounts failed, so the test is skipped.
    if (container.state() != QProcess::Running)
        GTEST_SKIP() << "no new pseudo-terminal instance can be mounted here (needs root)";
    ASSERT_EQ(container.readLine().trimmed(), "held");

    QProcess sleeper;
    sleeper.setStandardInputFile(QString::fromStdString(Link()));
    sleeper.start("sleep", {"60"});
    ASSERT_TRUE(sleeper.waitForStarted());
    // With a program in the other namespace holding the same number, the port must still name
    // sleep.
    EXPECT_TRUE(WaitFor([&] { return port->IsOpened() && port->IsProgramKnown(); }));
    EXPECT_EQ(port->GetProgramName(), "sleep");
    sleeper.kill();
    sleeper.waitForFinished();
    container.kill();
    container.waitForFinished();
}

TEST_F(PtyPortTest, TheProgramOfEachOpenIsAnnouncedOnceItIsKnown) {
    // With nobody holding the port, there is nothing left to look up, so the program counts as
    // known.
    EXPECT_TRUE(port->IsProgramKnown());
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    for (int open = 1; open <= 2; ++open) {
        auto app = OpenApplication();
        // One ProgramFound for each open, raised once the lookup has finished.
        ASSERT_TRUE(WaitFor([&] { return events.Count({"ProgramFound", {}}) == open; }));
        EXPECT_TRUE(port->IsProgramKnown());
        EXPECT_EQ(port->GetProgramName(), self);
        // The id is this test process's own pid.
        EXPECT_EQ(port->GetProgramId(), static_cast<int>(getpid()));
        CloseApplication(*app);
        EXPECT_EQ(port->GetProgramName(), "");
    }
    EXPECT_EQ(events.Count({"ProgramFound", {}}), 2);
}

// Lookups started together are answered by one walk of the process table: each port still gets the
// program that holds it.
TEST_F(PtyPortTest, PortsOpenedTogetherEachGetTheirOwnProgram) {
    struct Holder {
        const char* port;
        const char* program; // nullptr: this test's own process
    };
    // Two child programs and this process each hold one port.
    const std::vector<Holder> holders = {{"COM4", "sleep"}, {"COM5", "cat"}, {"COM6", nullptr}};
    RecordingEvents otherEvents;
    std::vector<std::unique_ptr<PortDevice>> ports;
    std::vector<std::unique_ptr<QProcess>> programs;
    std::unique_ptr<Application> own;
    for (std::size_t i = 0; i < holders.size(); ++i) {
        // All three ports share one recorder, so the wait below is for three ProgramFound events
        // in total.
        ports.push_back(MakePtyPort(kId + 1 + static_cast<int>(i), otherEvents, Directory().string()));
        ASSERT_TRUE(ports.back()->Create(holders[i].port));
    }
    for (const Holder& holder : holders) {
        if (!holder.program) {
            own = std::make_unique<Application>(Link(holder.port));
            continue;
        }
        programs.push_back(std::make_unique<QProcess>());
        programs.back()->setStandardInputFile(QString::fromStdString(Link(holder.port)));
        // sleep gets "60" so it stays alive; cat gets no argument and waits on its standard input,
        // the port.
        programs.back()->start(holder.program,
                               holder.program == std::string("sleep") ? QStringList{"60"} : QStringList{});
        ASSERT_TRUE(programs.back()->waitForStarted());
    }
    ASSERT_TRUE(WaitFor([&] { return otherEvents.Count({"ProgramFound", {}}) == 3; }));
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    for (std::size_t i = 0; i < holders.size(); ++i) {
        SCOPED_TRACE(holders[i].port);
        EXPECT_EQ(ports[i]->GetProgramName(), holders[i].program ? holders[i].program : self);
    }
    // ports[2] is COM6, held by this process.
    EXPECT_EQ(ports[2]->GetProgramId(), static_cast<int>(getpid()));
    for (const auto& program : programs) {
        program->kill();
        program->waitForFinished();
    }
}

TEST_F(PtyPortTest, RefusesNamesThatLeaveThePortDirectory) {
    // Refused names: the empty name, 65 characters, one with a slash, ".", "..", one leading out
    // of the directory, and a 4-byte name with an embedded NUL.
    const std::vector<std::string> unsafe = {"",        std::string(65, 'C'),   "a/b", ".", "..",
                                             "../COM9", std::string("CO\0M", 4)};
    RecordingEvents otherEvents;
    auto other = MakePtyPort(kId + 1, otherEvents, m_dir.path().toStdString());
    for (const auto& name : unsafe) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(other->Create(name));
        EXPECT_FALSE(other->Attach(name));
    }
    EXPECT_FALSE(other->HoldsPort());
    // Only the fixture's port: its link and its line-control endpoint.
    std::set<std::string> entries;
    for (const auto& entry : fs::directory_iterator(Directory()))
        entries.insert(entry.path().filename().string());
    // The refused names left nothing behind; the directory holds only COM3 and its line-control
    // endpoint.
    EXPECT_EQ(entries, (std::set<std::string>{"COM3", ".COM3.lines"}));
    EXPECT_FALSE(fs::exists(Directory().parent_path() / "COM9"));
    // 64 characters are accepted where 65 are refused.
    EXPECT_TRUE(other->Create(std::string(64, 'C')));
}

TEST_F(PtyPortTest, ReplacesAStaleLinkButNeverALivePortOrAForeignFile) {
    RecordingEvents otherEvents;
    auto other = MakePtyPort(kId + 1, otherEvents, m_dir.path().toStdString());
    // COM3 is held by the fixture's live port, so another port may not create it.
    EXPECT_FALSE(other->Create("COM3")) << "a live port of this program";
    EXPECT_FALSE(other->Attach("COM3")) << "a pseudo-terminal is not a serial device to attach to";

    { std::ofstream(Directory() / "COM6") << "keep me"; }
    // A regular file under the port's name is neither replaced nor attached, and stays a regular
    // file.
    EXPECT_FALSE(other->Create("COM6"));
    EXPECT_TRUE(fs::is_regular_file(Directory() / "COM6"));
    EXPECT_FALSE(other->Attach("COM6"));
    EXPECT_FALSE(other->Attach("COM7")) << "missing";

    // A link to a terminal path is taken as stale and replaced by the new port.
    fs::create_symlink("/dev/pts/999999", Directory() / "COM5");
    ASSERT_TRUE(other->Create("COM5"));
    Application app(Link("COM5"));
    EXPECT_TRUE(app.IsOpen());
    EXPECT_TRUE(WaitFor([&] { return otherEvents.Count({"OpenClose", {1}}) == 1; }));
}

// A run that was killed left its link; the pseudo-terminal number it names now belongs to someone else's
// terminal, which must never receive what the application writes.
TEST_F(PtyPortTest, ALinkLeftByADeadRunIsReplacedEvenWhenItsTerminalNumberWasReused) {
    std::unique_ptr<PseudoTerminal> strangersTerminal = PseudoTerminal::Open();
    ASSERT_TRUE(strangersTerminal);
    fs::create_symlink(strangersTerminal->SlavePath(), Directory() / "COM5");
    RecordingEvents otherEvents;
    auto other = MakePtyPort(kId + 1, otherEvents, m_dir.path().toStdString());
    ASSERT_TRUE(other->Create("COM5"));
    // The link now names a new terminal, not the stranger's.
    EXPECT_NE(fs::read_symlink(Directory() / "COM5"), strangersTerminal->SlavePath());
    Application app(Link("COM5"));
    ASSERT_TRUE(app.IsOpen());
    ASSERT_TRUE(WaitFor([&] { return otherEvents.Count({"OpenClose", {1}}) == 1; }));
    // The application's open reached the port and never the stranger's terminal.
    EXPECT_FALSE(strangersTerminal->IsHeldByApplication());
}

TEST_F(PtyPortTest, DeleteRemovesTheLinkAndTheDevice) {
    const fs::path slave = fs::read_symlink(Link());
    ASSERT_TRUE(fs::exists(slave));
    EXPECT_TRUE(port->HoldsPort());
    EXPECT_TRUE(port->Delete());
    EXPECT_FALSE(fs::exists(fs::symlink_status(Link())));
    // The slave can disappear after Delete returns, so its absence is waited for.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(slave); }));
    EXPECT_FALSE(port->HoldsPort());
    // After Delete, settings fail and a second Delete fails too.
    EXPECT_FALSE(port->SetStrictBaudRate(true));
    EXPECT_FALSE(port->Delete());
    EXPECT_TRUE(port->Create("COM3")) << "the name is free again";
}

TEST_F(PtyPortTest, APortDeletedWhileItsDeviceIsReadyRaisesNothingAndTheOthersCarryOn) {
    auto app = OpenApplication();
    RecordingEvents otherEvents;
    auto other = MakePtyPort(kId + 1, otherEvents, m_dir.path().toStdString());
    ASSERT_TRUE(other->Create("COM4"));
    Application otherApp(Link("COM4"));
    ASSERT_TRUE(otherApp.IsOpen());
    ASSERT_TRUE(WaitFor([&] { return otherEvents.Count({"OpenClose", {1}}) == 1; }));
    // Both devices are ready before the event loop runs again; one of them goes, and a new device may
    // take its descriptor's number at once.
    ASSERT_TRUE(otherApp.Send("gone"));
    ASSERT_TRUE(app->Send("kept"));
    const std::size_t otherEventsBefore = otherEvents.log.size();
    // Delete and re-create happen before the event loop runs, so COM5 may take the descriptor
    // number of COM4's device.
    EXPECT_TRUE(other->Delete());
    ASSERT_TRUE(other->Create("COM5"));
    EXPECT_TRUE(WaitFor([&] { return events.Count({"DeviceReady", {}}) >= 1; }));
    EXPECT_EQ(ReadFromPort(4), "kept");
    // The new COM5 has nothing of "gone" waiting.
    EXPECT_EQ(other->GetInCount(), 0);
    other.reset();
    ASSERT_TRUE(app->Send("more"));
    EXPECT_EQ(ReadFromPort(4), "more");
    // After the Delete, the deleted port raised no further events.
    EXPECT_EQ(otherEvents.log.size(), otherEventsBefore);
}

struct PacingCase {
    int baud;
    speed_t speed;
};

TEST_F(PtyPortTest, EmulationPacesBothDirectionsToTheLineRate) {
    // Paces a slow and a fast line, one case each.
    for (const PacingCase& c : {PacingCase{9600, B9600}, PacingCase{115200, B115200}}) {
        SCOPED_TRACE(c.baud);
        // For example, 9600 baud gives 960 bytes a second, and 115200 gives 11520.
        const double lineRate = c.baud / 10.0; // 8N1: ten bits a character
        // Two seconds of line time, so timer granularity cannot matter.
        const std::size_t total = static_cast<std::size_t>(lineRate * 2);
        const std::string data(total, 'U');
        auto app = OpenApplication();
        ASSERT_TRUE(app->MakeRaw(c.speed));
        ASSERT_TRUE(WaitFor([&] { return port->GetBaudRate() == c.baud; }));
        // The strict rate makes the port pace both directions to the line rate.
        ASSERT_TRUE(port->SetStrictBaudRate(true));

        std::size_t written = 0;
        std::size_t received = 0;
        std::size_t firstBatch = 0;
        std::chrono::steady_clock::time_point first, last;
        ASSERT_TRUE(WaitFor(
            [&] {
                // At most 1024 bytes offered at a time.
                const int n = port->Write(reinterpret_cast<const unsigned char*>(data.data()) + written,
                                          static_cast<int>(std::min<std::size_t>(1024, total - written)));
                // Timing starts with the first batch accepted; its size and time go to
                // MeasuredRate.
                if (n > 0 && written == 0) {
                    first = std::chrono::steady_clock::now();
                    firstBatch = static_cast<std::size_t>(n);
                }
                written += static_cast<std::size_t>(n);
                char buffer[4096];
                // Reads the application's descriptor directly. A failed read adds nothing.
                const ssize_t got = read(app->Fd(), buffer, sizeof buffer);
                received += static_cast<std::size_t>(std::max<ssize_t>(got, 0));
                last = std::chrono::steady_clock::now();
                return received == total;
            },
            10s));
        const double toApplication = MeasuredRate(total, firstBatch, first, last);

        // A separate thread sends, so this thread can keep reading from the port while Send waits
        // for room.
        std::thread writer([&] { app->Send(data); });
        std::size_t read = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                unsigned char buffer[1024];
                const int n = port->Read(buffer, sizeof buffer);
                if (n > 0 && read == 0) {
                    first = std::chrono::steady_clock::now();
                    firstBatch = static_cast<std::size_t>(n);
                }
                read += static_cast<std::size_t>(std::max(n, 0));
                last = std::chrono::steady_clock::now();
                return read == total;
            },
            10s));
        writer.join();
        const double fromApplication = MeasuredRate(total, firstBatch, first, last);

        std::printf("[ figures  ] %d baud, line %.0f B/s: to application %.1f B/s (%.2f %%), "
                    "from application %.1f B/s (%.2f %%)\n",
                    c.baud, lineRate, toApplication, 100 * toApplication / lineRate, fromApplication,
                    100 * fromApplication / lineRate);
        EXPECT_TRUE(PacedToLineRate(toApplication, lineRate)) << toApplication;
        EXPECT_TRUE(PacedToLineRate(fromApplication, lineRate)) << fromApplication;
        // Strict pacing is turned off before the next case, which starts unpaced again.
        ASSERT_TRUE(port->SetStrictBaudRate(false));
        CloseApplication(*app);
    }
}

} // namespace
