// SPDX-License-Identifier: GPL-3.0-or-later
#include "CRuntimeFolder.h"
#include "HeadlessProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Parses the text and returns its top-level object. For text that is not a JSON object, Qt gives
// an empty object, so the later value() lookups yield null or default values and the expectations
// fail instead of crashing.
QJsonObject JsonOf(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The exact notice that each store-changing command writes to the error stream, not to the output,
// when no instance runs. The first add compares it byte for byte, trailing newline included.
constexpr const char* StoreChanged =
    "No Tolvex is running: the change is saved in the store and takes effect when Tolvex starts.\n";

} // namespace

// The port commands while no Tolvex runs: they change the store, with the checks a running one makes.
class StorePortCommandsTest : public HeadlessTest {};

// The unnamed adds get COM1 and then COM2, while the named one keeps COM5. Each stored record is
// then read back to check how addresses, families and options were parsed.
TEST_F(StorePortCommandsTest, AddSetAndDeleteChangeTheStoreAndSaySo) {
    CommandResult first = RunCommand({"add", "--tcp-client", "127.0.0.1:4001", "--comment", "line printer"});
    EXPECT_EQ(first.exitCode, 0) << first.errors;
    EXPECT_EQ(first.output, "COM1\n");
    EXPECT_EQ(first.errors, StoreChanged);
    // The name is given as "com5" in lower case and comes back as COM5, on the output and in the
    // store.
    CommandResult named =
        RunCommand({"add", "com5", "--tcp-server", "[::1]:4002", "--rfc2217", "--far-end", "7e"});
    EXPECT_EQ(named.exitCode, 0) << named.errors;
    EXPECT_EQ(named.output, "COM5\n");
    EXPECT_EQ(RunCommand({"add", "--udp", "[::1]:4003", "--local", "[::1]:4004", "--log"}).output, "COM2\n");

    CVSPDataBasic port;
    ASSERT_TRUE(ReadStoredPort("COM5", port));
    EXPECT_EQ(port.VspMode, PortMode::TcpServer);
    // A bracketed host such as [::1] makes the server family IPv6.
    EXPECT_EQ(port.TcpServerType, ServerFamily::IPv6);
    EXPECT_EQ(port.LocalPort, 4002);
    EXPECT_EQ(port.TelComUse, 1);
    EXPECT_EQ(port.FarEndDataBits, 7);
    EXPECT_EQ(port.FarEndParity, 3);
    ASSERT_TRUE(ReadStoredPort("COM2", port));
    EXPECT_EQ(port.VspMode, PortMode::Udp);
    // The brackets of [::1] are stripped before the address is stored.
    EXPECT_EQ(port.PeerName, "::1");
    EXPECT_EQ(port.LocalPort, 4004);
    EXPECT_EQ(port.LocalAddr, "::1");
    // A sum of 2 checks both log switches in one expectation: --log turned on data and system
    // logging together.
    EXPECT_EQ(port.LogData + port.LogSystem, 2);

    // Without RFC 2217 the far-end format goes too.
    CommandResult set = RunCommand({"set", "COM5", "--no-rfc2217", "--comment", "rack 2"});
    EXPECT_EQ(set.exitCode, 0) << set.errors;
    ASSERT_TRUE(ReadStoredPort("COM5", port));
    EXPECT_EQ(port.TelComUse, 0);
    // A sum of 0 shows that both far-end fields were cleared along with RFC 2217.
    EXPECT_EQ(port.FarEndDataBits + port.FarEndParity, 0);
    EXPECT_EQ(port.PortComments, "rack 2");
    // A set that names no address keeps the family that was chosen at add.
    EXPECT_EQ(port.TcpServerType, ServerFamily::IPv6);

    // One delete takes several names, in either case. COM5 is the only port left, so the count is
    // 1.
    EXPECT_EQ(RunCommand({"delete", "COM1", "com2"}).exitCode, 0);
    EXPECT_EQ(CountStoredPorts(), 1);
}

// Each refusal must exit with 1, print nothing on the output and write exactly one error line.
// That line is prefixed with the name the command named or would have taken: the unnamed adds
// report COM1.
TEST_F(StorePortCommandsTest, TheWindowsRulesRefuseWithThePortNameAndChangeNothing) {
    // COM3, a TCP server on local port 4001, is the only stored port. So "--tcp-server 4001"
    // collides on the local port, and "add COM3" collides on the name.
    StorePort([](CVSPDataBasic& port) { TcpServerPort(port, "COM3", 4001); });
    const struct {
        QStringList arguments;
        std::string errors;
    } refusals[] = {
        {{"add", "--tcp-server", "4001"}, "COM1: The local port number is duplicated.\n"},
        {{"add", "COM4", "--tcp-client", "127.0.0.1:1", "--rfc2217", "--tls"},
         "COM4: Telnet COM Port Control(RFC2217) option can't use with SSL.\n"},
        {{"add", "--udp", "127.0.0.1:1", "--local", "4002", "--tls"}, "COM1: SSL can't use with UDP.\n"},
        {{"add", "--udp", "[::1]:1", "--local", "127.0.0.1:4002"},
         "COM1: The listen address and the host address must both be IPv4 or both be IPv6.\n"},
        {{"add", "COM3", "--tcp-client", "127.0.0.1:1"}, "COM3: The virtual port number is duplicated.\n"},
        {{"set", "COM3", "--rfc2217", "--tls"},
         "COM3: Telnet COM Port Control(RFC2217) option can't use with SSL.\n"},
        {{"set", "COM9", "--tls"}, "COM9: There is no such virtual port.\n"},
        {{"delete", "COM3", "COM9"}, "COM9: There is no such virtual port.\n"},
        {{"bypass", "COM3", "com3"}, "COM3: A port cannot be paired with itself.\n"},
    };
    for (const auto& refusal : refusals) {
        CommandResult result = RunCommand(refusal.arguments);
        EXPECT_EQ(result.exitCode, 1) << refusal.errors;
        EXPECT_EQ(result.errors, refusal.errors);
        EXPECT_EQ(result.output, "");
    }
    // One port is left, and COM3 has neither SSL nor RFC 2217. So no refusal changed the store
    // even partly, "delete COM3 COM9" included, which names one existing port.
    EXPECT_EQ(CountStoredPorts(), 1);
    CVSPDataBasic port;
    ASSERT_TRUE(ReadStoredPort("COM3", port));
    EXPECT_EQ(port.SSLUse + port.TelComUse, 0);
}

// COM1, COM2 and COM3 are stored as TCP clients so that the bypass, log and baud-emulation
// commands have ports to switch.
TEST_F(StorePortCommandsTest, BypassLogAndBaudEmulationSwitchTheStoredPorts) {
    for (const char* name : {"COM1", "COM2", "COM3"})
        StorePort([&](CVSPDataBasic& port) { TcpClientPort(port, name, 1); });

    EXPECT_EQ(RunCommand({"bypass", "COM1", "COM2"}).exitCode, 0);
    // COM2 is already paired with COM1. Pairing it with COM3 takes it from COM1, whose Bypass
    // falls to 0, as the first read-back checks.
    EXPECT_EQ(RunCommand({"bypass", "COM3", "COM2"}).exitCode, 0);
    // One log command switches several ports: every name before "on" is changed.
    EXPECT_EQ(RunCommand({"log", "COM1", "COM3", "on"}).exitCode, 0);
    EXPECT_EQ(RunCommand({"baud-emulation", "COM2", "on"}).exitCode, 0);

    CVSPDataBasic port;
    ASSERT_TRUE(ReadStoredPort("COM1", port));
    EXPECT_EQ(port.Bypass, 0);
    EXPECT_EQ(port.LogData + port.LogSystem, 2);
    ASSERT_TRUE(ReadStoredPort("COM2", port));
    EXPECT_EQ(port.BypassPortName, "COM3");
    EXPECT_EQ(port.StrictBaudrate, 1);
    ASSERT_TRUE(ReadStoredPort("COM3", port));
    EXPECT_EQ(port.BypassPortName, "COM2");

    // Clearing one side of a pair clears its partner too, which is why COM2 is read back and not
    // COM3.
    EXPECT_EQ(RunCommand({"bypass", "--clear", "COM3"}).exitCode, 0);
    ASSERT_TRUE(ReadStoredPort("COM2", port));
    EXPECT_EQ(port.Bypass, 0);
    // Deleting one of a pair releases the other.
    EXPECT_EQ(RunCommand({"bypass", "COM1", "COM2"}).exitCode, 0);
    EXPECT_EQ(RunCommand({"delete", "COM1"}).exitCode, 0);
    ASSERT_TRUE(ReadStoredPort("COM2", port));
    EXPECT_EQ(port.Bypass, 0);
    EXPECT_TRUE(port.BypassPortName.empty());
}

TEST_F(StorePortCommandsTest, ListPrintsAnAlignedTableAndStableJson) {
    StorePort([](CVSPDataBasic& port) { TcpClientPort(port, "COM10", 4001); });
    StorePort([](CVSPDataBasic& port) {
        TcpServerPort(port, "COM2", 4002);
        port.LocalAddr = "127.0.0.1";
        port.SSLUse = true;
        port.PortComments = "far end";
    });

    CommandResult list = RunCommand({"list"});
    EXPECT_EQ(list.exitCode, 0);
    // COM2 is listed before COM10, so rows are ordered by port number and not as text. Columns are
    // padded to their widest cell, and "-" stands for no options.
    EXPECT_EQ(list.output, "NAME   MODE        PEER / LISTEN      OPTIONS  COMMENT\n"
                           "COM2   TCP server  <- 127.0.0.1:4002  TLS,log  far end\n"
                           "COM10  TCP client  -> 127.0.0.1:4001  -\n");
    // "--list" is an alias of list and must print the same table.
    EXPECT_EQ(RunCommand({"--list"}).output, list.output);

    CommandResult json = RunCommand({"list", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    const QJsonObject document = JsonOf(json.output);
    // "live" is false because no instance runs; every value comes from the store.
    EXPECT_FALSE(document.value("live").toBool());
    const QJsonArray ports = document.value("ports").toArray();
    ASSERT_EQ(ports.size(), 2);
    const QJsonObject server = ports[0].toObject();
    EXPECT_EQ(server.value("name").toString(), "COM2");
    EXPECT_EQ(server.value("mode").toString(), "tcp_server");
    EXPECT_EQ(server.value("local_address").toString(), "127.0.0.1");
    EXPECT_EQ(server.value("local_port").toInt(), 4002);
    EXPECT_TRUE(server.value("tls").toBool());
    // isNull() is false for a missing key, so this also requires far_end to be present with a null
    // value.
    EXPECT_TRUE(server.value("far_end").isNull());
    EXPECT_EQ(server.value("comment").toString(), "far end");
}

// Commands that need a running instance exit with 1 and start their error with the "No ... is
// running" notice.
TEST_F(StorePortCommandsTest, LiveOnlyCommandsSayThatNoTolvexRuns) {
    for (const char* command : {"status", "watch", "start", "stop"}) {
        QStringList arguments{command};
        // Only start and stop are given a port name: status is excluded by name, and watch does
        // not begin with "st".
        if (std::string(command).starts_with("st") && std::string(command) != "status")
            arguments << "COM1";
        CommandResult result = RunCommand(arguments);
        EXPECT_EQ(result.exitCode, 1) << command;
        EXPECT_TRUE(Contains(result.errors, "No Tolvex is running: ")) << result.errors;
    }
}

TEST_F(StorePortCommandsTest, ASecondCommandSaysThatAnotherHoldsTheStore) {
    // A command that works on the store holds these two locks, as this test does.
    const CRuntimeFolder folder = CRuntimeFolder::Claim(RuntimeFolder(), CRuntimeFolder::Rules{0700});
    ASSERT_TRUE(folder.IsUsable()) << folder.Error();
    std::vector<int> locks;
    for (const char* name : {"Tolvex.lock", "Tolvex.command.lock"}) {
        locks.push_back(folder.OpenFile(name, O_RDWR | O_CREAT, 0600));
        // Each lock is taken exclusive and non-blocking, so the test fails at once if the lock is
        // already held instead of waiting.
        ASSERT_EQ(::flock(locks.back(), LOCK_EX | LOCK_NB), 0);
    }

    // A store add, a restore and a delete must all be refused with the same message while the
    // locks are held.
    for (const QStringList& arguments : {QStringList{"add", "--tcp-client", "127.0.0.1:1"},
                                         QStringList{"--restore", "x.vsp"}, QStringList{"delete", "COM1"}}) {
        CommandResult result = RunCommand(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.errors,
                  "Another tolvex command is working on the store; try again when it has ended.\n");
    }
    // Closing the descriptors releases the flock locks before the store is counted.
    for (int lock : locks)
        ::close(lock);
    // A count of 0 shows that the refused add stored nothing.
    EXPECT_EQ(CountStoredPorts(), 0);
}
