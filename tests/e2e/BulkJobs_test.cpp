// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupFile.h"
#include "HeadlessProgram.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace {

// Fills a port as a TCP client of the loopback address at `peerPort`. The mode is left as a fresh
// CVSPDataBasic has it, which the list test below expects to show as "TCP client".
void Client(CVSPDataBasic& port, const std::string& name, int peerPort) {
    port.PortName = name;
    port.PeerName = "127.0.0.1";
    port.PeerPort = peerPort;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

class BulkJobsTest : public HeadlessTest {
protected:
    std::string InHome(const std::string& name) const { return m_home.path().toStdString() + "/" + name; }

    // Binary mode keeps "\r\n" exactly as written. The temporary stream closes at the end of the
    // statement, so the file is complete before the next command reads it.
    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(InHome(name), std::ios::binary) << bytes;
    }

    // Probes only this fixed, ascending list of names, so the result comes back sorted. A port
    // stored under any other name, such as COM2, never shows here.
    std::vector<std::string> StoredNames() {
        std::vector<std::string> names;
        for (const char* name : {"COM1", "COM3", "COM4", "COM5", "COM7", "COM8", "COM9"}) {
            CVSPDataBasic port;
            if (ReadStoredPort(name, port))
                names.push_back(name);
        }
        return names;
    }
};

TEST_F(BulkJobsTest, WithNoInstanceTheJobsRunOnTheStore) {
    StorePort([](CVSPDataBasic& port) { Client(port, "COM3", 4001); });
    StorePort([](CVSPDataBasic& port) {
        port.PortName = "COM4";
        port.VspMode = PortMode::TcpServer;
        port.LocalPort = 4002;
        port.SSLUse = true;
        port.PortComments = "far end";
    });
    // Columns are padded to the widest entry. A port with no options shows "-", and a port with no
    // comment ends after its options.
    CommandResult list = RunCommand({"--list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.output, "NAME  MODE        PEER / LISTEN      OPTIONS  COMMENT\n"
                           "COM3  TCP client  -> 127.0.0.1:4001  -\n"
                           "COM4  TCP server  <- :4002           TLS      far end\n");

    // The bare name "ports" gains the ".vsp" suffix, and the file lands in the home folder.
    CommandResult backup = RunCommand({"--backup", "ports"});
    EXPECT_EQ(backup.exitCode, 0);
    EXPECT_EQ(backup.errors, "Backup written to " + InHome("ports.vsp") + ".\n");
    EXPECT_EQ(backup_file::Read(InHome("ports.vsp")).ports.size(), 2u);

    WriteFile("one.ini", "[COM7]\r\nNetwork=1\r\nLocalPort=4003\r\n");
    // `--replace` drops the stored COM3 and COM4 before making COM7 from the script.
    EXPECT_EQ(RunCommand({"--script", "one.ini", "--replace"}).exitCode, 0);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"COM7"}));
    // Without `--replace`, the restore adds COM3 and COM4 beside the kept COM7.
    EXPECT_EQ(RunCommand({"--restore", "ports.vsp"}).exitCode, 0);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"COM3", "COM4", "COM7"}));
    // Kept ports make a restored twin take the lowest free name, and the job says so; the same port again
    // is refused, since it would listen on the kept one's local port.
    const CommandResult again = RunCommand({"--script", "one.ini"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.errors, "The local port number is duplicated.\n[COM7] line 1: Script Error.\n");
    WriteFile("twin.ini", "[COM7]\r\nNetwork=1\r\nLocalPort=4005\r\n");
    CommandResult twin = RunCommand({"--script", "twin.ini"});
    EXPECT_EQ(twin.exitCode, 0);
    EXPECT_TRUE(Contains(twin.errors, "COM7 of the file is made as COM1\n")) << twin.errors;
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"COM1", "COM3", "COM4", "COM7"}));
    // What every Linux editor writes: lines ended by LF alone.
    WriteFile("lf.ini", "[COM9]\nNetwork=2\nHostAddr=127.0.0.1\nHostPort=4005\nLocalPort=4006\n");
    // The file uses LF line endings. Network=2 makes a UDP port, and HostAddr/HostPort become the
    // peer.
    EXPECT_EQ(RunCommand({"--script", "lf.ini"}).exitCode, 0);
    CVSPDataBasic fromLf;
    ASSERT_TRUE(ReadStoredPort("COM9", fromLf));
    EXPECT_EQ(fromLf.VspMode, PortMode::Udp);
    EXPECT_EQ(fromLf.PeerName, "127.0.0.1");
    EXPECT_EQ(fromLf.PeerPort, 4005);
    EXPECT_EQ(fromLf.LocalPort, 4006);

    // Build({}) only supplies a byte vector of the right type; its contents are replaced at once
    // by the backup file's bytes.
    std::vector<uint8_t> damaged = backup_file::Build({}).bytes;
    {
        std::ifstream in(InHome("ports.vsp"), std::ios::binary);
        damaged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Flipping one bit of byte 20 must make the restore report damage. This needs the backup to be
    // at least 21 bytes long.
    damaged[20] ^= 1;
    WriteFile("damaged.vsp", std::string(damaged.begin(), damaged.end()));
    WriteFile("nohost.ini", "\n[COM8]\nNetwork=0\n");
    const struct {
        QStringList arguments;
        std::string errors;
    } refusals[] = {
        {{"--restore", "damaged.vsp", "--replace"}, "The file is damaged.\n"},
        {{"--script", "nohost.ini"}, "Please enter host IP address/name.\n[COM8] line 2: Script Error.\n"},
        {{"--restore", "missing.vsp"}, "[2] No such file or directory\n"},
        {{"--script", "ports.vsp"}, "The script has no [COM section; no port was made.\n"},
        {{"--list", "--backup", "x"}, "Give one of --list, --backup, --restore and --script.\n"},
    };
    for (const auto& refusal : refusals) {
        CommandResult result = RunCommand(refusal.arguments);
        EXPECT_NE(result.exitCode, 0) << refusal.errors;
        EXPECT_EQ(result.errors, refusal.errors);
    }
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"COM1", "COM3", "COM4", "COM7", "COM9"}));
}

// A job refused or with nothing to do says the same, one message a line, and exits 1, whether it runs on
// the store or is handed to a running instance.
TEST_F(BulkJobsTest, ARefusedJobSaysTheSameOnTheStoreAndFromARunningInstance) {
    // The file holds only a comment line, so it has no [COM section.
    WriteFile("none.ini", "; no port\n");
    WriteFile("nohost.ini", "\n[COM8]\nNetwork=0\n");
    const struct {
        QStringList arguments;
        std::string errors;
    } refusals[] = {
        {{"--backup", "none.vsp"}, "There is no port to back up; no file was written.\n"},
        {{"--script", "none.ini"}, "The script has no [COM section; no port was made.\n"},
        {{"--script", "nohost.ini"}, "Please enter host IP address/name.\n[COM8] line 2: Script Error.\n"},
        {{"--restore", "missing.vsp"}, "[2] No such file or directory\n"},
    };
    // The first pass runs on the store with no instance. The second hands the same jobs to a
    // started instance and expects the same messages and exit code.
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "a running instance" : "the store");
        if (running) {
            ASSERT_TRUE(StartProgram());
            ASSERT_TRUE(WaitUntilReady());
        }
        for (const auto& refusal : refusals) {
            const CommandResult result = RunCommand(refusal.arguments);
            EXPECT_EQ(result.exitCode, 1) << refusal.errors;
            EXPECT_EQ(result.errors, refusal.errors);
        }
    }
    EXPECT_EQ(StopProgram(), 0);
    // No pass stored a port, not even the [COM8] section that failed validation.
    EXPECT_TRUE(StoredNames().empty());
}

TEST_F(BulkJobsTest, ARunningInstanceTakesTheJobsAndTheirPortsComeUpLive) {
    // Stored before the start, so the instance brings COM3 up from the store.
    StorePort([](CVSPDataBasic& port) { Client(port, "COM3", 1); });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitUntilReady());
    ASSERT_TRUE(WaitForLink("COM3"));

    const int localPort = FreeTcpPort();
    WriteFile("server.ini", "[COM8]\r\nNetwork=1\r\nLocalPort=" + std::to_string(localPort) + "\r\n");
    CommandResult script = RunCommand({"--script", "server.ini"});
    EXPECT_EQ(script.exitCode, 0) << script.errors;
    // The link for COM8 exists as soon as the command returns, with no restart of the instance.
    EXPECT_TRUE(std::filesystem::exists(LinkPath("COM8")));
    // The connection reaches the listening port that the script just made live.
    Descriptor client = ConnectTo(localPort);
    EXPECT_TRUE(client.IsOpen());
    EXPECT_TRUE(WaitFor([&] {
        return Contains(ErrorOutput(), "COM8 <- :" + std::to_string(localPort) + ": connected from");
    }));
    EXPECT_TRUE(Contains(ErrorOutput(), "COM8: port " + LinkPath("COM8") + "\n"));
    // COM3 and COM8 are both taken, so the twins get the lowest free names in file order: COM1,
    // then COM2.
    WriteFile("client.ini", "[COM3]\r\nHostAddr=127.0.0.1\r\nHostPort=1\r\n[COM8]\r\nHostAddr=127.0.0.1\r\n");
    CommandResult twins = RunCommand({"--script", "client.ini"});
    EXPECT_EQ(twins.exitCode, 0) << twins.errors;
    EXPECT_TRUE(
        Contains(twins.errors, "COM3 of the file is made as COM1\nCOM8 of the file is made as COM2\n"))
        << twins.errors;
    // The instance tells them in its own journal too.
    EXPECT_TRUE(WaitFor([&] {
        return Contains(ErrorOutput(),
                        "COM3 of the file is made as COM1\nCOM8 of the file is made as COM2\n");
    }));
    EXPECT_TRUE(WaitForLink("COM1"));
    EXPECT_TRUE(WaitForLink("COM2"));

    EXPECT_EQ(RunCommand({"--backup", QString::fromStdString(InHome("both.vsp"))}).exitCode, 0);
    // Four ports: COM3, COM8 and the twins COM1 and COM2.
    EXPECT_EQ(backup_file::Read(InHome("both.vsp")).ports.size(), 4u);

    CVSPDataBasic only;
    Client(only, "COM5", 2);
    // Builds a one-port backup directly. Write returning 0 is taken as success.
    ASSERT_EQ(backup_file::Write(InHome("one.vsp"), backup_file::Build({&only}).bytes), 0);
    // `--replace` on a running instance takes COM3's link down and brings COM5's up.
    CommandResult restore = RunCommand({"--restore", "one.vsp", "--replace"});
    EXPECT_EQ(restore.exitCode, 0) << restore.errors;
    EXPECT_TRUE(std::filesystem::exists(LinkPath("COM5")));
    EXPECT_FALSE(std::filesystem::exists(LinkPath("COM3")));
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"COM5"}));

    CommandResult refused = RunCommand({"--restore", "missing.vsp"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.errors, "[2] No such file or directory\n");
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(BulkJobsTest, EachPortMadeOnTheJobThreadNamesItsControlOnceInTheProgramLog) {
    StorePort([](CVSPDataBasic& port) { Client(port, "COM3", 1); });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitUntilReady());
    ASSERT_TRUE(WaitForLink("COM3"));
    WriteFile("two.ini", "[COM7]\r\nHostAddr=127.0.0.1\r\nHostPort=1\r\n"
                         "[COM8]\r\nHostAddr=127.0.0.1\r\nHostPort=1\r\n");
    CommandResult script = RunCommand({"--script", "two.ini"});
    ASSERT_EQ(script.exitCode, 0) << script.errors;

    const std::string log = LogText("TOLVEX", "_SYS.log");
    // Three entries: one for COM3 at start-up and one for each of the two script sections.
    EXPECT_EQ(Occurrences(log, "make_vsp_control start.\r\n"), 3u) << log;
    std::set<std::string> controls;
    // Matches each control name with its CRLF ending. A false second member from insert means that
    // name was logged twice.
    const std::regex control(R"(VSAX_\d+\r\n)");
    for (auto match = std::sregex_iterator(log.begin(), log.end(), control); match != std::sregex_iterator();
         ++match)
        EXPECT_TRUE(controls.insert(match->str()).second) << match->str() << " twice";
    EXPECT_EQ(controls.size(), 3u);
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(BulkJobsTest, TheHeadlessProgramTellsItsPortsAndWhyALinkFails) {
    // A free port that nothing listens on, so the connect attempt is refused; 111 is the Linux
    // errno for that.
    const int closedPort = FreeTcpPort();
    StorePort([&](CVSPDataBasic& port) { Client(port, "COM3", closedPort); });
    ASSERT_TRUE(StartProgram());
    const std::string refused = "COM3 -> 127.0.0.1:" + std::to_string(closedPort) +
                                ": [111] Connection refused, retrying every 5 s\n";
    // The instance keeps retrying, and it reports the reason together with the retry period.
    EXPECT_TRUE(WaitFor([&] { return Contains(ErrorOutput(), refused); }));
    EXPECT_TRUE(Contains(ErrorOutput(), "COM3: port " + LinkPath("COM3") + "\n"));
    EXPECT_EQ(StopProgram(), 0);
}
