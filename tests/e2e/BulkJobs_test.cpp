#include "BackupFile.h"
#include "HeadlessProgram.h"

#include <filesystem>
#include <fstream>

namespace {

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

    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(InHome(name), std::ios::binary) << bytes;
    }

    std::vector<std::string> StoredNames() {
        std::vector<std::string> names;
        for (const char* name : {"COM1", "COM3", "COM4", "COM5", "COM7", "COM8"}) {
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
        port.VspMode = vsp_mode::TcpServer;
        port.LocalPort = 4002;
        port.SSLUse = 1;
        port.PortComments = "far end";
    });
    CommandResult list = RunCommand({"--list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.output, "COM3\tTCP client\t127.0.0.1:4001\t-\n"
                           "COM4\tTCP server IPv4\tlocal port 4002\tTLS\t\"far end\"\n");

    CommandResult backup = RunCommand({"--backup", "ports"});
    EXPECT_EQ(backup.exitCode, 0);
    EXPECT_EQ(backup.errors, "Backup written to " + InHome("ports.vsp") + ".\n");
    EXPECT_EQ(backup_file::Read(InHome("ports.vsp")).ports.size(), 2u);

    WriteFile("one.ini", "[COM7]\r\nNetwork=1\r\nLocalPort=4003\r\n");
    EXPECT_EQ(RunCommand({"--script", "one.ini", "--replace"}).exitCode, 0);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"COM7"}));
    EXPECT_EQ(RunCommand({"--restore", "ports.vsp"}).exitCode, 0);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"COM3", "COM4", "COM7"}));
    // Kept ports make a restored twin take the lowest free name; the same port again is refused, since it
    // would listen on the kept one's local port.
    const CommandResult again = RunCommand({"--script", "one.ini"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.errors, "The local port number is duplicated.\n[COM7] Script Error.\n");
    WriteFile("twin.ini", "[COM7]\r\nNetwork=1\r\nLocalPort=4005\r\n");
    EXPECT_EQ(RunCommand({"--script", "twin.ini"}).exitCode, 0);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"COM1", "COM3", "COM4", "COM7"}));

    std::vector<uint8_t> damaged = backup_file::Build({}).bytes;
    {
        std::ifstream in(InHome("ports.vsp"), std::ios::binary);
        damaged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    damaged[20] ^= 1;
    WriteFile("damaged.vsp", std::string(damaged.begin(), damaged.end()));
    WriteFile("lf.ini", "[COM8]\nNetwork=0\n");
    const struct {
        QStringList arguments;
        std::string errors;
    } refusals[] = {
        {{"--restore", "damaged.vsp", "--replace"}, "The file is damaged.\n"},
        {{"--script", "lf.ini"}, "Please enter host IP address/name.\n[COM8] Script Error.\n"},
        {{"--restore", "missing.vsp"}, "[2] No such file or directory\n"},
        {{"--script", "ports.vsp"}, "The script has no [COM section; no port was made.\n"},
        {{"--list", "--backup", "x"}, "Give one of --list, --backup, --restore and --script.\n"},
    };
    for (const auto& refusal : refusals) {
        CommandResult result = RunCommand(refusal.arguments);
        EXPECT_NE(result.exitCode, 0) << refusal.errors;
        EXPECT_EQ(result.errors, refusal.errors);
    }
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"COM1", "COM3", "COM4", "COM7"}));
}

TEST_F(BulkJobsTest, ARunningInstanceTakesTheJobsAndTheirPortsComeUpLive) {
    StorePort([](CVSPDataBasic& port) { Client(port, "COM3", 1); });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForControlSocket());
    ASSERT_TRUE(WaitForLink("COM3"));

    const int localPort = FreeTcpPort();
    WriteFile("server.ini", "[COM8]\r\nNetwork=1\r\nLocalPort=" + std::to_string(localPort) + "\r\n");
    CommandResult script = RunCommand({"--script", "server.ini"});
    EXPECT_EQ(script.exitCode, 0) << script.errors;
    EXPECT_TRUE(std::filesystem::exists(LinkPath("COM8")));
    Descriptor client = ConnectTo(localPort);
    EXPECT_TRUE(client.IsOpen());
    EXPECT_TRUE(WaitFor([&] {
        return Contains(ErrorOutput(), "COM8 <- :" + std::to_string(localPort) + ": connected from");
    }));
    EXPECT_TRUE(Contains(ErrorOutput(), "COM8: port " + LinkPath("COM8") + "\n"));

    EXPECT_EQ(RunCommand({"--backup", QString::fromStdString(InHome("both.vsp"))}).exitCode, 0);
    EXPECT_EQ(backup_file::Read(InHome("both.vsp")).ports.size(), 2u);

    CVSPDataBasic only;
    Client(only, "COM5", 2);
    ASSERT_EQ(backup_file::Write(InHome("one.vsp"), backup_file::Build({&only}).bytes), 0);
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

TEST_F(BulkJobsTest, TheHeadlessProgramTellsItsPortsAndWhyALinkFails) {
    const int closedPort = FreeTcpPort();
    StorePort([&](CVSPDataBasic& port) { Client(port, "COM3", closedPort); });
    ASSERT_TRUE(StartProgram());
    const std::string refused = "COM3 -> 127.0.0.1:" + std::to_string(closedPort) +
                                ": [111] Connection refused, retrying every 5 s\n";
    EXPECT_TRUE(WaitFor([&] { return Contains(ErrorOutput(), refused); }));
    EXPECT_TRUE(Contains(ErrorOutput(), "COM3: port " + LinkPath("COM3") + "\n"));
    EXPECT_EQ(StopProgram(), 0);
}
