// SPDX-License-Identifier: GPL-3.0-or-later
// The program against files and names that are not what they seem: a logs folder another user made, a
// FIFO given as a backup or script, names the store cannot keep, the same ports imported twice, a replacing
// restore cut short by SIGKILL, and a store left open to others.

#include "BackupFile.h"
#include "CRegistryDatabase.h"
#include "CRegistryStore.h"
#include "ControlClient.h"
#include "HeadlessProgram.h"

#include <QDateTime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The user id that planted folders are given so that they belong to another user; the cases call
// it nobody.
constexpr uid_t NobodyUid = 65534;

// lstat reports on the path itself, never a link's target; the mask keeps permission, setuid,
// setgid and sticky bits, and 0 on failure matches no expected mode.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The whole file as bytes; empty when it cannot be opened.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the port a TCP server on the local port, leaving its other settings as they are.
void Server(CVSPDataBasic& port, const std::string& name, int localPort) {
    port.PortName = name;
    port.VspMode = PortMode::TcpServer;
    port.LocalPort = localPort;
}

} // namespace

class HostileFilesTest : public HeadlessTest {
protected:
    // Backups and scripts written here are handed to commands by their bare names, which then
    // resolve in the home folder.
    std::string InHome(const std::string& name) const { return m_home.path().toStdString() + "/" + name; }

    // The names of the port keys in the store.
    std::set<std::string> StoredSet() {
        // Opens the store file directly, beside the program if it runs, and reads only the port
        // key names.
        CRegistryDatabase database(StoreFile());
        CRegistryStore store(database);
        const std::vector<std::string> names = store.PortKeyNames();
        return {names.begin(), names.end()};
    }

    // Writes a backup of the ports into the home folder; the caller keeps owning the ports.
    void WriteBackup(const std::string& name, const std::vector<std::unique_ptr<CVSPDataBasic>>& ports) {
        std::vector<const PortSettings*> listed;
        for (const auto& port : ports)
            listed.push_back(port.get());
        ASSERT_EQ(backup_file::Write(InHome(name), backup_file::Build(listed).bytes), 0);
    }

    static std::unique_ptr<CVSPDataBasic> ServerPort(const std::string& name, int localPort) {
        auto port = std::make_unique<CVSPDataBasic>();
        Server(*port, name, localPort);
        return port;
    }
};

TEST_F(HostileFilesTest, ALogsFolderAnotherUserMadeIsNeverWrittenTo) {
    // Giving a folder to another user needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder of another user needs root";
    // The documents folder is open to all, as /tmp is, and another user has made Tolvex/ in it first, with
    // links under the names the program's logs would get in the next seconds.
    const std::string documents = InHome("Documents");
    fs::create_directories(documents);
    ::chmod(documents.c_str(), 01777);
    fs::create_directory(LogFolder());
    ::chmod(LogFolder().c_str(), 0777);
    const std::string victim = InHome("victim.txt");
    std::ofstream(victim) << "the victim's own text";
    // Twenty seconds of timestamps from now, each for both log prefixes and both kinds: 20 × 2 × 2
    // = 80 links to the victim, so whichever second the program opens its logs, a link is waiting
    // under that name.
    for (int second = 0; second < 20; ++second) {
        const QString time = QDateTime::currentDateTime().addSecs(second).toString("yyyy-MM-dd_HH-mm-ss");
        for (const char* name : {"[ TOLVEX ] ", "[ COM3 ] "})
            for (const char* kind : {"_SYS.log", "_DATA.log"})
                fs::create_symlink(victim, LogFolder() + "/" + name + time.toStdString() + kind);
    }
    // Given to nobody only after the links are in place: the folder is now another user's though
    // open to all.
    ASSERT_EQ(::chown(LogFolder().c_str(), NobodyUid, NobodyUid), 0);
    StorePort([&](CVSPDataBasic& port) {
        TcpServerPort(port, "COM3", FreeTcpPort());
        port.LogData = true;
    });

    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForLink("COM3"));
    EXPECT_TRUE(WaitFor([&] {
        return ErrorOutput().find("The logs folder \"" + LogFolder() +
                                  "\" cannot be used: it belongs to another user") != std::string::npos;
    }));
    EXPECT_EQ(StopProgram(), 0);
    EXPECT_EQ(FileText(victim), "the victim's own text");
    // Every entry must still be one of the planted links, so the program made no file of its own
    // there.
    for (const auto& entry : fs::directory_iterator(LogFolder()))
        EXPECT_TRUE(fs::is_symlink(entry.symlink_status()))
            << entry.path() << " was made in another user's folder";
}

TEST_F(HostileFilesTest, AFifoGivenAsABackupOrScriptIsRefusedAndTheProgramGoesOn) {
    StorePort([&](CVSPDataBasic& port) { Server(port, "COM3", FreeTcpPort()); });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitUntilReady());
    ASSERT_TRUE(WaitForLink("COM3"));
    const std::string fifo = InHome("ports.fifo");
    // A FIFO with no writer would block a reader that opens it, so each job must refuse it by its
    // type.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    for (const char* job : {"--restore", "--script"}) {
        SCOPED_TRACE(job);
        const CommandResult result = RunCommand({job, "ports.fifo"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.errors,
                  "It is not a regular file: a FIFO, a device or a socket is never read or replaced.\n");
    }
    // Still serving: the next job, a creation request and the end.
    ControlClient client(m_home.path().toStdString());
    // The running program must still answer a request on its control socket after the refused
    // jobs.
    ASSERT_TRUE(client.Send(ControlSocketPath(), 9913));
    const auto answer = client.Receive(10000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)[1], 1u);
    EXPECT_EQ(RunCommand({"--list"}).exitCode, 0);
    // The refused jobs changed nothing: COM3 is still the only stored port.
    EXPECT_EQ(StoredSet(), std::set<std::string>{"COM3"});
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HostileFilesTest, NamesTheNextStartWouldNotBringBackAreRefusedAndNothingChanges) {
    StorePort([&](CVSPDataBasic& port) { Server(port, "COM3", FreeTcpPort()); });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitUntilReady());
    ASSERT_TRUE(WaitForLink("COM3"));

    for (const std::string& bad :
         std::vector<std::string>{"ABC", "com5", "COM5\\x", "COM5\r", "COM5\n", "COM5\x1b"}) {
        SCOPED_TRACE(bad);
        std::vector<std::unique_ptr<CVSPDataBasic>> ports;
        ports.push_back(ServerPort("COM6", FreeTcpPort()));
        ports.push_back(ServerPort(bad, FreeTcpPort()));
        WriteBackup("bad.vsp", ports);
        // Each backup is tried both as an added restore and as a replacing one; the empty string
        // adds no argument.
        for (const char* replace : {"", "--replace"}) {
            QStringList arguments{"--restore", "bad.vsp"};
            if (*replace)
                arguments << replace;
            const CommandResult result = RunCommand(arguments);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.errors.find("cannot be kept"), std::string::npos) << result.errors;
            EXPECT_EQ(StoredSet(), std::set<std::string>{"COM3"});
            // COM6 was valid, yet no link was made for it: nothing of a refused backup takes
            // effect.
            EXPECT_FALSE(fs::exists(LinkPath("COM6")));
        }
    }
    // The script's second section has a backslash in its name, like one of the backup names above.
    const std::string script = "[COM7]\r\nNetwork=1\r\nLocalPort=" + std::to_string(FreeTcpPort()) +
                               "\r\n[COM7\\x]\r\nNetwork=1\r\nLocalPort=" + std::to_string(FreeTcpPort()) +
                               "\r\n";
    std::ofstream(InHome("bad.ini"), std::ios::binary) << script;
    const CommandResult result = RunCommand({"--script", "bad.ini"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find("cannot be kept"), std::string::npos) << result.errors;

    // Names that differ only in case are one name to the store: the second one is renamed, and both come
    // back at the next start.
    std::vector<std::unique_ptr<CVSPDataBasic>> twins;
    twins.push_back(ServerPort("COMa", FreeTcpPort()));
    twins.push_back(ServerPort("COMA", FreeTcpPort()));
    WriteBackup("twins.vsp", twins);
    EXPECT_EQ(RunCommand({"--restore", "twins.vsp"}).exitCode, 0);
    EXPECT_EQ(StopProgram(), 0);
    // Three names: COM3 and the twins, one of which is stored under a changed name, so the restart
    // checks every stored name.
    const std::set<std::string> stored = StoredSet();
    EXPECT_EQ(stored.size(), 3u);
    ASSERT_TRUE(StartProgram());
    for (const std::string& name : stored)
        EXPECT_TRUE(WaitForLink(name)) << name;
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HostileFilesTest, TheSamePortsImportedTwiceAreRefusedForTheirLocalPorts) {
    // Started with an empty store; the ports come from the script.
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitUntilReady());
    const int localPort = FreeTcpPort();
    std::ofstream(InHome("one.ini"), std::ios::binary)
        << "[COM7]\r\nNetwork=1\r\nLocalPort=" << localPort << "\r\n";
    ASSERT_EQ(RunCommand({"--script", "one.ini"}).exitCode, 0);
    ASSERT_TRUE(WaitForLink("COM7"));
    // A backup of COM7 as stored, to be restored over itself below.
    ASSERT_EQ(RunCommand({"--backup", "one.vsp"}).exitCode, 0);

    // Running the same script again clashes with COM7's own local port, and the script error names
    // the section and its line.
    const CommandResult script = RunCommand({"--script", "one.ini"});
    EXPECT_EQ(script.exitCode, 1);
    EXPECT_EQ(script.errors, "The local port number is duplicated.\n[COM7] line 1: Script Error.\n");
    const CommandResult restore = RunCommand({"--restore", "one.vsp"});
    EXPECT_EQ(restore.exitCode, 1);
    EXPECT_EQ(restore.errors, "[COM7] The local port number is duplicated.\n");
    EXPECT_EQ(StoredSet(), std::set<std::string>{"COM7"});
    EXPECT_FALSE(fs::exists(LinkPath("COM1")));
    // Replacing takes the kept port's place instead of standing beside it.
    EXPECT_EQ(RunCommand({"--restore", "one.vsp", "--replace"}).exitCode, 0);
    // Still the single COM7 after the replacing restore.
    EXPECT_EQ(StoredSet(), std::set<std::string>{"COM7"});
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HostileFilesTest, AReplacingRestoreKilledAtAnyMomentLeavesTheOldPortsOrTheNew) {
    // After each kill the store must hold one of these two sets, never a mix of them or neither.
    const std::set<std::string> before{"COM3", "COM4"};
    const std::set<std::string> after{"COM5", "COM6"};
    std::vector<std::unique_ptr<CVSPDataBasic>> ports;
    for (const std::string& name : after)
        ports.push_back(ServerPort(name, FreeTcpPort()));
    WriteBackup("new.vsp", ports);
    struct Moment {
        const char* what;
        std::function<bool()> reached;
    };
    // Three points to kill the program: at once, after both old links are deleted, and after the
    // first new link appears.
    const Moment moments[] = {
        {"as the job is handed over", [] { return true; }},
        {"once the old ports are gone",
         [&] { return !fs::exists(LinkPath("COM3")) && !fs::exists(LinkPath("COM4")); }},
        {"once a new port is there", [&] { return fs::exists(LinkPath("COM5")); }},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.what);
        // Each round starts from a store holding only COM3 and COM4; the WAL and shared-memory
        // files go too, or the last round's state would come back with them.
        for (const std::string& file : {StoreFile(), StoreFile() + "-wal", StoreFile() + "-shm"})
            fs::remove(file);
        for (const std::string& name : before)
            StorePort([&](CVSPDataBasic& port) { Server(port, name, FreeTcpPort()); });
        ASSERT_TRUE(StartProgram());
        ASSERT_TRUE(WaitUntilReady());
        ASSERT_TRUE(WaitForLink("COM3") && WaitForLink("COM4"));
        // The restore runs as its own process, started directly, so the program can be killed
        // while the job is still under way.
        QProcess restore;
        restore.setProcessEnvironment(ProgramEnvironment());
        restore.setWorkingDirectory(m_home.path());
        restore.start(TOLVEX_BINARY, {"--restore", "new.vsp", "--replace"});
        ASSERT_TRUE(restore.waitForStarted(5000));
        // Polled while the job goes on; the first moment is true at once.
        EXPECT_TRUE(WaitFor(moment.reached, 20000));
        // SIGKILL allows no exit procedure, so only the store's own transaction keeps it whole.
        StopProgram(SIGKILL);
        // The job's result is not checked; only the store's state counts.
        restore.waitForFinished(10000);
        const std::set<std::string> stored = StoredSet();
        EXPECT_TRUE(stored == before || stored == after) << stored.size() << " ports stored";
    }
}

TEST_F(HostileFilesTest, TheStoreAndItsFolderAreOpenToNobodyElse) {
    StorePort([&](CVSPDataBasic& port) { Server(port, "COM3", FreeTcpPort()); });
    // As an older version left them.
    ::chmod(StoreFile().c_str(), 0644);
    ::chmod(fs::path(StoreFile()).parent_path().c_str(), 0755);
    // By the time COM3 is linked the program must have tightened both modes.
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForLink("COM3"));
    EXPECT_EQ(ModeOf(StoreFile()), 0600u);
    EXPECT_EQ(ModeOf(fs::path(StoreFile()).parent_path().string()), 0700u);
    EXPECT_EQ(StopProgram(), 0);
}
