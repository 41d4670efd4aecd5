// SPDX-License-Identifier: GPL-3.0-or-later
// The program attacked from the outside: by another local user, by files that are not what their names
// say, by another program holding the store, and by peers that leave with bytes still queued for them.

#include "../platform/SqliteShell.h"
#include "ComPortCommandBytes.h"
#include "HeadlessProgram.h"

#include <QProcess>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The user id that planted folders are given so that they belong to another user; the cases call
// it nobody.
constexpr uid_t NobodyUid = 65534;

// Root can give folders to another user and writes whatever a mode says, so several cases depend
// on it.
bool RunningAsRoot() {
    return ::geteuid() == 0;
}

// lstat reports on the path itself, never a link's target; 0 on failure matches no expected mode.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Bytes that reach the peer once the program has noticed the application.
bool FlowsToPeer(const Descriptor& application, const Descriptor& peer) {
    // "x" is resent until something arrives, since bytes written before the program notices the
    // application are dropped; false when nothing arrives in WaitFor's time.
    std::string received;
    return WaitFor([&] {
        application.Send("x");
        peer.ReadAvailable(received);
        return !received.empty();
    });
}

// Another user's terminal: a pseudo-terminal pair whose slave number a dead run's link may name.
class StrangersTerminal {
public:
    // The master is non-blocking so that Received returns at once when nothing came; the slave
    // path stays empty if opening, granting or unlocking fails, which the test asserts against.
    StrangersTerminal() : m_master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        if (m_master.IsOpen() && ::grantpt(m_master.Fd()) == 0 && ::unlockpt(m_master.Fd()) == 0)
            m_slave = ::ptsname(m_master.Fd());
    }
    const std::string& SlavePath() const { return m_slave; }
    // What reached the terminal from its slave side.
    std::string Received() const {
        // Whatever was written to the slave side, read without waiting.
        std::string bytes;
        m_master.ReadAvailable(bytes);
        return bytes;
    }

private:
    Descriptor m_master;
    std::string m_slave;
};

// Five ways the runtime folder can fail to be privately ours; each must stop the program with exit
// code 1 and be left exactly as planted.
TEST_F(HeadlessTest, ARuntimeFolderThatIsNotPrivatelyOursIsRefusedAndLeftAlone) {
    struct Case {
        const char* what;
        std::function<void(const std::string& folder, const std::string& elsewhere)> plant;
        bool needsRoot;
    };
    const Case cases[] = {
        {"a folder of ours open to everybody",
         [](const std::string& folder, const std::string&) {
             fs::create_directory(folder);
             ::chmod(folder.c_str(), 0777);
         },
         false},
        {"a folder another user made (owned by nobody, mode 0777)",
         [](const std::string& folder, const std::string&) {
             fs::create_directory(folder);
             ::chmod(folder.c_str(), 0777);
             ASSERT_EQ(::chown(folder.c_str(), NobodyUid, NobodyUid), 0);
         },
         true},
        {"a private folder of another user (owned by nobody, mode 0700)",
         [](const std::string& folder, const std::string&) {
             fs::create_directory(folder);
             ::chmod(folder.c_str(), 0700);
             ASSERT_EQ(::chown(folder.c_str(), NobodyUid, NobodyUid), 0);
         },
         true},
        {"a symbolic link to a private folder",
         [](const std::string& folder, const std::string& elsewhere) {
             fs::create_directory(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             fs::create_directory_symlink(elsewhere, folder);
         },
         false},
        {"a regular file",
         [](const std::string& folder, const std::string&) { std::ofstream(folder) << "x"; }, false},
    };
    StorePort([&](CVSPDataBasic& port) { TcpClientPort(port, "COM3", FreeTcpPort()); });
    const std::string elsewhere = m_home.path().toStdString() + "/elsewhere";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case needing root is reported and skipped on its own, so the other cases still run.
        if (c.needsRoot && !RunningAsRoot()) {
            std::fprintf(stderr, "skipped \"%s\": making a folder of another user needs root\n", c.what);
            continue;
        }
        // Each case starts from nothing: the folder and the link's target are removed before
        // planting.
        fs::remove_all(RuntimeFolder());
        fs::remove_all(elsewhere);
        c.plant(RuntimeFolder(), elsewhere);
        // symlink_status describes the planted thing itself, so a link is compared as a link and
        // not as its target.
        const fs::file_status before = fs::symlink_status(RuntimeFolder());
        // Cleared so that the search below finds this case's message and not an earlier one.
        m_errorOutput.clear();
        ASSERT_TRUE(StartProgram());
        // The refusal shows as the program ending by itself with 1 after it was started.
        EXPECT_EQ(ExitCode(), 1);
        EXPECT_NE(ErrorOutput().find("The runtime folder \"" + RuntimeFolder() + "\" cannot be used"),
                  std::string::npos);
        EXPECT_EQ(fs::symlink_status(RuntimeFolder()).type(), before.type());
        EXPECT_EQ(fs::symlink_status(RuntimeFolder()).permissions(), before.permissions());
        // Neither the folder nor the link's target may get the lock file or COM3's link.
        for (const std::string& folder : {RuntimeFolder(), elsewhere}) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/Tolvex.lock")));
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/COM3")));
        }
    }
}

TEST_F(HeadlessTest, ANewRuntimeFolderIsPrivateAndTheLogsToo) {
    StorePort([&](CVSPDataBasic& port) {
        TcpClientPort(port, "COM3", FreeTcpPort());
        port.LogData = true;
    });
    ::umask(0);
    const bool started = StartProgram();
    ::umask(022);
    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitForLink("COM3"));
    EXPECT_EQ(ModeOf(RuntimeFolder()), 0700u);
    EXPECT_EQ(ModeOf(LogFolder()), 0700u);
    // The program log and the port's data log.
    ASSERT_TRUE(WaitFor([&] {
        std::error_code error;
        return std::distance(fs::directory_iterator(LogFolder(), error), fs::directory_iterator()) >= 2;
    }));
    for (const auto& entry : fs::directory_iterator(LogFolder())) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(ModeOf(entry.path().string()), 0600u);
    }
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HeadlessTest, AnOlderLogsFolderOpenToOthersIsMadePrivateUnlessAnotherUserOwnsIt) {
    struct Case {
        const char* what;
        bool ours;
        mode_t expected;
    };
    // A logs folder of ours is tightened to 0700; one owned by another user keeps its 0755.
    const Case cases[] = {{"ours", true, 0700}, {"owned by nobody", false, 0755}};
    StorePort([&](CVSPDataBasic& port) { TcpClientPort(port, "COM3", FreeTcpPort()); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.ours && !RunningAsRoot()) {
            std::fprintf(stderr, "skipped \"%s\": making a folder of another user needs root\n", c.what);
            continue;
        }
        // Remade for each case at 0755, the mode the program must either change or leave.
        fs::remove_all(LogFolder());
        fs::create_directories(LogFolder());
        ::chmod(LogFolder().c_str(), 0755);
        if (!c.ours) {
            ASSERT_EQ(::chown(LogFolder().c_str(), NobodyUid, NobodyUid), 0);
        }
        ASSERT_TRUE(StartProgram());
        // Ports are made after the program log was opened.
        ASSERT_TRUE(WaitForLink("COM3"));
        EXPECT_EQ(ModeOf(LogFolder()), c.expected);
        EXPECT_EQ(StopProgram(), 0);
    }
}

TEST_F(HeadlessTest, APlantedLockLinkIsNeverFollowed) {
    // A private runtime folder of ours, so the only thing wrong is the lock file: a link to a path
    // that does not exist.
    fs::create_directory(RuntimeFolder());
    ::chmod(RuntimeFolder().c_str(), 0700);
    const std::string target = m_home.path().toStdString() + "/made-by-the-lock";
    fs::create_symlink(target, RuntimeFolder() + "/Tolvex.lock");
    ASSERT_TRUE(StartProgram());
    EXPECT_EQ(ExitCode(), 1);
    EXPECT_NE(ErrorOutput().find("Tolvex.lock"), std::string::npos);
    // Opening through the link would have made the target; its absence shows the link was not
    // followed.
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(HeadlessTest, ALinkLeftByAKilledRunIsReplacedThoughItsTerminalNumberWasTakenAgain) {
    // Holding the master keeps the slave number taken, as another user's terminal would after a
    // killed run freed it.
    StrangersTerminal stranger;
    ASSERT_FALSE(stranger.SlavePath().empty());
    fs::create_directory(RuntimeFolder());
    ::chmod(RuntimeFolder().c_str(), 0700);
    // The stale COM3 link now points at the stranger's terminal.
    fs::create_symlink(stranger.SlavePath(), LinkPath("COM3"));
    Descriptor listener = ListenOn();
    StorePort([&](CVSPDataBasic& port) { TcpClientPort(port, "COM3", LocalPortOf(listener.Fd())); });

    ASSERT_TRUE(StartProgram());
    Descriptor peer = AcceptFrom(listener);
    ASSERT_TRUE(peer.IsOpen());
    // The program must put a link to its own terminal in place before the application opens it.
    ASSERT_TRUE(WaitFor([&] { return fs::read_symlink(LinkPath("COM3")) != stranger.SlavePath(); }));
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(application.IsOpen());
    ASSERT_TRUE(FlowsToPeer(application, peer));
    // Nothing meant for COM3 reached the stranger's terminal.
    EXPECT_EQ(stranger.Received(), "");
    EXPECT_EQ(StopProgram(), 0);
    // symlink_status, so that even a dangling link would count as left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(LinkPath("COM3"))));
}

TEST_F(HeadlessTest, AFifoNamedLikeTheCertificateFileIsAFailedReadAndStallsNothing) {
    // FIFOs under the certificate file names, in the folder the program is started in; with no
    // writer, opening one to read would block.
    const std::string folder = m_home.path().toStdString() + "/tls";
    fs::create_directory(folder);
    for (const char* name : {"server.pem", "root.pem", "dh1024.pem"})
        ASSERT_EQ(::mkfifo((folder + "/" + name).c_str(), 0600), 0);
    m_program.setWorkingDirectory(QString::fromStdString(folder));
    const int localPort = FreeTcpPort();
    StorePort([&](CVSPDataBasic& port) {
        TcpServerPort(port, "COM4", localPort);
        // COM4 uses TLS, so a client makes the program read those files.
        port.SSLUse = true;
    });
    Descriptor listener = ListenOn();
    // COM5 is a plain client port, to show that the rest of the program keeps working.
    StorePort([&](CVSPDataBasic& port) { TcpClientPort(port, "COM5", LocalPortOf(listener.Fd())); });
    ASSERT_TRUE(StartProgram());
    // The link's start is logged before it listens; a client that came between would be refused.
    ASSERT_TRUE(WaitFor([&] {
        return ErrorOutput().find("COM4 <- :" + std::to_string(localPort) + ": listening (TLS)") !=
               std::string::npos;
    }));

    // The connection that makes COM4 read its certificate files; the reads must fail and not
    // stall.
    Descriptor client = ConnectTo(localPort);
    std::string log;
    ASSERT_TRUE(WaitFor([&] {
        log = LogText("COM4", "_SYS.log");
        return log.find("Can't read CA list") != std::string::npos;
    })) << log;
    for (const char* failure :
         {"Couldn't open DH file", "Can't read certificate file", "Can't read key file"})
        EXPECT_NE(log.find(failure), std::string::npos) << failure;
    // The other port still carries bytes, and the program still ends when asked.
    Descriptor peer = AcceptFrom(listener);
    ASSERT_TRUE(WaitForLink("COM5"));
    Descriptor application = OpenSerial(LinkPath("COM5"));
    EXPECT_TRUE(FlowsToPeer(application, peer));
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HeadlessTest, AStoreFileOfAnotherProgramIsNeverWritten) {
    {
        // A SQLite file with a table of its own, made and closed before the program starts.
        SqliteShell shell(StoreFile());
        ASSERT_TRUE(shell.Execute("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')"));
    }
    const std::string before = ReadWholeFile(StoreFile());
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(StartProgram());
    // The lock file shows that the program has started with the store as it is.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(RuntimeFolder() + "/Tolvex.lock"); }));
    EXPECT_EQ(StopProgram(), 0);
    EXPECT_NE(ErrorOutput().find("is left unchanged"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(StoreFile()), before);
    // Not even the WAL or shared-memory file of a write was made.
    EXPECT_FALSE(fs::exists(StoreFile() + "-wal"));
    EXPECT_FALSE(fs::exists(StoreFile() + "-shm"));
}

TEST_F(HeadlessTest, AReadOnlyStoreStillLoadsItsPortsAndSaysItIsReadOnly) {
    StorePort([&](CVSPDataBasic& port) { TcpClientPort(port, "COM3", FreeTcpPort()); });
    // Root writes whatever the mode says: only the immutable attribute keeps it out.
    if (RunningAsRoot()) {
        if (QProcess::execute("chattr", {"+i", QString::fromStdString(StoreFile())}) != 0)
            GTEST_SKIP() << "the store cannot be made read-only for root here (chattr +i failed)";
    } else {
        ::chmod(StoreFile().c_str(), 0444);
    }
    // Read before the start so that any write shows.
    const std::string before = ReadWholeFile(StoreFile());
    // Each step records its result instead of asserting, so that `chattr -i` below always runs and
    // no immutable file is left in the temporary home.
    const bool started = StartProgram();
    const bool linked = started && WaitForLink("COM3");
    const int exitCode = started ? StopProgram() : -1;
    if (RunningAsRoot())
        QProcess::execute("chattr", {"-i", QString::fromStdString(StoreFile())});
    EXPECT_TRUE(linked);
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(ErrorOutput().find("is read-only"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(StoreFile()), before);
}

TEST_F(HeadlessTest, ALockedStoreIsSaidAndTriedAgainUntilItsPortsLoad) {
    // Passes of 300 ms, so that the store is tried again soon after it is freed.
    SetSupervisionPeriod(300);
    StorePort([&](CVSPDataBasic& port) { TcpClientPort(port, "COM3", FreeTcpPort()); });
    auto holder = std::make_unique<SqliteShell>(StoreFile());
    // An exclusive transaction that is never ended keeps the store locked while `holder` lives.
    ASSERT_TRUE(holder->Execute("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE"));
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitFor(
        [&] { return ErrorOutput().find("is locked by another program") != std::string::npos; }, 15000));
    // While the store is locked no port is made.
    EXPECT_FALSE(fs::exists(LinkPath("COM3")));
    // Closing the shell ends its transaction and frees the store.
    holder.reset();
    EXPECT_TRUE(WaitFor([&] { return fs::exists(LinkPath("COM3")); }, 15000));
    EXPECT_TRUE(
        WaitFor([&] { return ErrorOutput().find("The store file is free again") != std::string::npos; }));
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HeadlessTest, HangUpAndQuitRunTheExitProcedure) {
    StorePort([&](CVSPDataBasic& port) { TcpClientPort(port, "COM3", FreeTcpPort()); });
    // Each signal must end the program with 0 and delete its links, as SIGTERM does.
    for (int signalNumber : {SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signalNumber);
        ASSERT_TRUE(StartProgram());
        ASSERT_TRUE(WaitForLink("COM3"));
        EXPECT_EQ(StopProgram(signalNumber), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(LinkPath("COM3"))));
    }
}

TEST_F(HeadlessTest, TcpServerDropsWhatWasQueuedForAClientThatLeft) {
    const int localPort = FreeTcpPort();
    StorePort([&](CVSPDataBasic& port) { TcpServerPort(port, "COM4", localPort); });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForLink("COM4"));
    Descriptor application = OpenSerial(LinkPath("COM4"));
    {
        // A client that reads nothing; it closes at the end of the block with bytes still unread.
        Descriptor reluctant = ConnectAsClient("COM4", localPort, 1);
        ASSERT_TRUE(reluctant.IsOpen());
        // The client reads nothing: once its socket is full the program queues what the application
        // writes, and then stops taking it; the application's own unsent output is thrown away after.
        const std::string block(4096, 's');
        // Writing 4096-byte blocks until a write fails shows that the terminal no longer takes
        // data; this is polled for up to 20 s.
        ASSERT_TRUE(
            WaitFor([&] { return ::write(application.Fd(), block.data(), block.size()) < 0; }, 20000));
        ::tcflush(application.Fd(), TCOFLUSH);
    }
    // The client left with unread bytes, so the program sees a reset: it listens again at the next
    // supervision pass at the latest.
    Descriptor next = ConnectAsClient("COM4", localPort, 2);
    ASSERT_TRUE(next.IsOpen());
    // "fresh" must be the first bytes the new client gets: nothing queued for the old client may
    // come ahead of it.
    ASSERT_TRUE(application.Send("fresh"));
    const std::string received = next.Receive(5);
    EXPECT_EQ(received.substr(0, 5), "fresh")
        << received.size() << " bytes, the first " << received.substr(0, 16);
    EXPECT_EQ(StopProgram(), 0);
}

// Sends IAC DO 99 over and over and reads nothing, until `limit` bytes are sent or `timeoutMs` passed;
// returns the bytes sent.
std::size_t StormWithDo99(const Descriptor& peer, std::size_t limit, int timeoutMs) {
    const std::string command = "\xFF\xFD\x63";
    std::string pattern;
    // Whole commands up to at least 65536 bytes: 21846 copies, 65538 bytes.
    while (pattern.size() < 65536)
        pattern += command;
    std::size_t sent = 0;
    WaitFor(
        [&] {
            for (;;) {
                // Starting inside the pattern where the last write ended keeps every command whole.
                const std::size_t offset = sent % command.size();
                // At most 65535 bytes from offset 0 to 2 stay inside the 65538; after 10 bytes
                // sent, offset 1 starts with the last two bytes of the fourth command.
                const ssize_t n =
                    ::write(peer.Fd(), pattern.data() + offset, pattern.size() - command.size());
                // A write that takes nothing ends this poll with false unless enough was sent, and
                // WaitFor tries again until its time runs out.
                if (n <= 0)
                    return sent >= limit;
                sent += static_cast<std::size_t>(n);
                if (sent >= limit)
                    return true;
            }
        },
        timeoutMs);
    // The count sent, even when the limit was not reached in time.
    return sent;
}

// What a Telnet peer reads, less the subnegotiations (the program's COM-PORT-OPTION commands).
std::string WithoutSubnegotiations(const std::string& received) {
    std::string rest;
    for (std::size_t at = 0; at < received.size();) {
        // IAC SB opens a subnegotiation; everything up to and including IAC SE is skipped.
        if (received.compare(at, 2, "\xFF\xFA") == 0) {
            const std::size_t end = received.find("\xFF\xF0", at);
            // An unfinished subnegotiation drops the rest of the input.
            at = end == std::string::npos ? received.size() : end + 2;
            continue;
        }
        rest += received[at++];
    }
    return rest;
}

TEST_F(HeadlessTest, ATelnetPeerThatAsksWithoutReadingTakesNoMemoryAndItsAnswersLeaveWithIt) {
    SetSupervisionPeriod(300);
    // Unbounded, every command leaves a queued answer of its own: 16 MiB of commands take about 150 MiB.
    constexpr std::size_t StormBytes = 16u << 20;
    // 32 MiB of growth is allowed, far below the unbounded figure above.
    constexpr long GrowthLimitKiB = 32 * 1024;
    // One round with an application holding the port and one without.
    for (const bool applicationHolds : {true, false}) {
        SCOPED_TRACE(applicationHolds ? "an application holds the port" : "no application holds the port");
        fs::remove_all(LogFolder());
        Descriptor listener = ListenOn();
        StorePort([&](CVSPDataBasic& port) {
            TcpClientPort(port, "COM3", LocalPortOf(listener.Fd()));
            port.TelComUse = true;
        });
        ASSERT_TRUE(StartProgram());
        ASSERT_TRUE(WaitForLink("COM3"));
        Descriptor application;
        if (applicationHolds)
            application = OpenSerial(LinkPath("COM3"));
        {
            Descriptor stormer = AcceptFrom(listener);
            ASSERT_TRUE(stormer.IsOpen());
            // ResidentKiB gives -1 when it cannot read, so the assertion below demands a real
            // reading.
            const long before = ResidentKiB(m_program.processId());
            const std::size_t sent = StormWithDo99(stormer, StormBytes, 3000);
            const long after = ResidentKiB(m_program.processId());
            std::fprintf(stderr, "storm of %zu bytes: resident %ld KiB before, %ld KiB after\n", sent, before,
                         after);
            ASSERT_GT(before, 0);
            EXPECT_LT(after - before, GrowthLimitKiB);
        }
        // The stormer left with bytes unread; the port connects again at the next supervision pass. What
        // was answered to the stormer is not for the next peer: after the offer of COM port control that
        // opens every connection, the application's bytes come first.
        if (!applicationHolds)
            application = OpenSerial(LinkPath("COM3"));
        // 15 s leaves room for the supervision pass that connects again.
        Descriptor next = AcceptFrom(listener, 15000);
        ASSERT_TRUE(next.IsOpen());
        ASSERT_TRUE(application.Send("fresh"));
        std::string received;
        // Not asserted: the exact comparison below reports whatever did arrive.
        WaitFor([&] {
            next.ReadAvailable(received);
            return WithoutSubnegotiations(received).size() >= ComPortOffer.size() + 5;
        });
        const std::string heard = WithoutSubnegotiations(received);
        // Exactly the offer and "fresh": any WONT 99 answer left over from the stormer would show
        // here and is counted in the message.
        EXPECT_TRUE(heard == ComPortOffer + "fresh")
            << heard.size() << " bytes besides subnegotiations, " << Occurrences(heard, "\xFF\xFC\x63")
            << " of them WONT 99";
        // Nor is a request the stormer left unfinished completed by the next peer's bytes.
        ASSERT_TRUE(next.Send("hello"));
        // The new peer's bytes reach the application whole, so no part of the stormer's unfinished
        // request took them.
        EXPECT_EQ(application.Receive(5), "hello");
        application.Close();
        EXPECT_EQ(StopProgram(), 0);
    }
}

} // namespace
