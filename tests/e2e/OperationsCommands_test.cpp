// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApiClient.h"
#include "HeadlessProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <string>

namespace {

// True when part occurs in text; an empty part is always found.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Bytes of every value, 0x00 and 0xFF among them, so that nothing on the way may treat them as text.
std::string AllByteValues(std::size_t length) {
    // Byte i is (i*7+3) mod 256; 7 shares no factor with 256, so every 256 consecutive bytes hold
    // each value once, e.g. i=0 gives 3, i=36 gives 255 and i=219 gives 0.
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

// What a monitor stream told of one port: the bytes each way in order, the events by name, and what it
// said it dropped.
struct Monitored {
    // Keyed by the direction field, each value the decoded bytes of that direction appended in
    // arrival order.
    std::map<std::string, std::string> bytes;
    std::vector<std::string> events;
    long long droppedBytes = 0;

    // A bytes line is base64-decoded and its length field must equal the decoded size; a dropped
    // line adds to droppedBytes; any other event name, an empty one included, is kept in order.
    void Add(const QJsonObject& line) {
        const std::string event = line.value("event").toString().toStdString();
        if (event == "bytes") {
            const QByteArray data = QByteArray::fromBase64(line.value("data").toString().toLatin1());
            EXPECT_EQ(data.size(), line.value("length").toInteger());
            bytes[line.value("direction").toString().toStdString()] += data.toStdString();
        } else if (event == "dropped") {
            droppedBytes += line.value("bytes").toInteger();
        } else {
            events.push_back(event);
        }
    }
};

} // namespace

// The commands for running Tolvex on many machines: the monitor, and the lifecycle commands.
class OperationsCommandsTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        SetSupervisionPeriod(300);
        ASSERT_TRUE(StartProgram());
        ASSERT_TRUE(WaitUntilReady());
    }

    std::string ApiSocket() const { return RuntimeFolder() + "/api.sock"; }

    // A client port COM1 connected to a peer of the test's; the peer as accepted.
    Descriptor ConnectedClientPort(const Descriptor& listener) {
        // Uses EXPECT, so the peer is returned even when the add or the connect fails, and callers
        // go on with whatever AcceptFrom gave.
        const CommandResult add = RunCommand(
            {"add", "COM1", "--tcp-client", QString("127.0.0.1:%1").arg(LocalPortOf(listener.Fd()))});
        EXPECT_EQ(add.exitCode, 0) << add.errors;
        Descriptor peer = AcceptFrom(listener, 15000);
        EXPECT_TRUE(WaitFor([&] { return LinkState("COM1") == "connected"; }, 15000));
        return peer;
    }

    // Asks for the monitor of the ports on a connection of its own.
    std::unique_ptr<ApiClient> Monitor(const QJsonArray& names) {
        // Each monitor gets its own connection; the first reply must carry ok true, and later
        // reads from the returned client are its stream of events.
        auto client = std::make_unique<ApiClient>(ApiSocket());
        EXPECT_TRUE(client->IsOpen());
        client->Send(QJsonObject{{"command", "monitor"}, {"names", names}});
        EXPECT_TRUE(client->Read().value("ok").toBool());
        return client;
    }
};

TEST_F(OperationsCommandsTest, AMonitorHearsEveryByteBothWaysWithTheLineEventsBetween) {
    Descriptor listener = ListenOn();
    Descriptor peer = ConnectedClientPort(listener);
    // The monitor starts before the application opens the port, so the first event it tells is
    // opened.
    std::unique_ptr<ApiClient> monitor = Monitor({"COM1"});

    Descriptor application = OpenSerial(LinkPath("COM1"));
    ASSERT_TRUE(application.IsOpen());
    // 100000 bytes out and 69995 back, the inbound run starting five bytes later in the pattern so
    // the two directions differ.
    const std::string outbound = AllByteValues(100000);
    const std::string inbound = AllByteValues(70000).substr(5);
    ASSERT_TRUE(application.Send(outbound));
    EXPECT_EQ(peer.Receive(outbound.size(), 15000), outbound);
    ASSERT_TRUE(peer.Send(inbound));
    EXPECT_EQ(application.Receive(inbound.size(), 15000), inbound);
    application.Close();

    Monitored told;
    ASSERT_TRUE(WaitFor(
        [&] {
            // Each poll reads at most one line; an empty object is skipped.
            const QJsonObject line = monitor->Read(100);
            if (!line.isEmpty())
                told.Add(line);
            // Done once both directions hold at least as many bytes as were sent and the last
            // event is closed; the equalities below then show nothing extra or reordered arrived.
            return told.bytes["to_network"].size() >= outbound.size() &&
                   told.bytes["to_application"].size() >= inbound.size() && !told.events.empty() &&
                   told.events.back() == "closed";
        },
        15000));
    EXPECT_EQ(told.bytes["to_network"], outbound);
    EXPECT_EQ(told.bytes["to_application"], inbound);
    EXPECT_EQ(told.droppedBytes, 0);
    EXPECT_EQ(told.events.front(), "opened");
    EXPECT_NE(std::find(told.events.begin(), told.events.end(), "baud_rate"), told.events.end());
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(OperationsCommandsTest, AMonitorThatNeverReadsNeitherSlowsNorBlocksThePortAndIsToldWhatItMissed) {
    Descriptor listener = ListenOn();
    Descriptor peer = ConnectedClientPort(listener);
    Descriptor application = OpenSerial(LinkPath("COM1"));
    ASSERT_TRUE(application.IsOpen());
    std::unique_ptr<ApiClient> deaf = Monitor({"COM1"});

    // Far more than the monitor's socket and queue hold, base64 and all.
    const std::string inbound = AllByteValues(16 * 1024 * 1024);
    // 16 MiB (16777216 bytes) go from the peer; each poll writes what it can and drains the
    // application, so both sides advance in one thread.
    std::size_t sent = 0;
    std::string received;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (sent < inbound.size()) {
                const ssize_t n = ::write(peer.Fd(), inbound.data() + sent, inbound.size() - sent);
                if (n > 0)
                    sent += static_cast<std::size_t>(n);
            }
            application.ReadAvailable(received);
            return received.size() >= inbound.size();
        },
        60000));
    // Compared as a boolean so that a failure does not print both 16 MiB strings.
    EXPECT_TRUE(received == inbound);
    // The program still answers others while the monitor is full.
    EXPECT_EQ(RunCommand({"status", "COM1"}).exitCode, 0);

    // Read now, the stream accounts for every byte: told, or said to be dropped.
    Monitored told;
    ASSERT_TRUE(WaitFor(
        [&] {
            const QJsonObject line = deaf->Read(100);
            if (!line.isEmpty())
                told.Add(line);
            // Done when the told bytes plus the reported dropped bytes reach the total; the
            // equality below also forbids counting any byte twice.
            return told.bytes["to_application"].size() + told.droppedBytes >= inbound.size();
        },
        30000));
    // Some bytes must have been dropped, since the unread monitor could not hold all 16 MiB.
    EXPECT_GT(told.droppedBytes, 0);
    EXPECT_EQ(told.bytes["to_application"].size() + told.droppedBytes, inbound.size());
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(OperationsCommandsTest, TheMonitorCommandPrintsTheBytesAsTextOrHex) {
    Descriptor listener = ListenOn();
    Descriptor peer = ConnectedClientPort(listener);
    Descriptor application = OpenSerial(LinkPath("COM1"));
    ASSERT_TRUE(application.IsOpen());
    // The same nine bytes in each form: text shows CR, LF, ESC and 0xFF as escapes, hex lists them
    // as 41 54 0d 0a 1b 5b 32 4a ff at offset 0000.
    for (const auto& [form, expected] : std::vector<std::pair<QString, std::string>>{
             {"--text", " COM1 net>app AT\\r\\n\\x1b[2J\\xff\n"},
             {"--hex", " COM1 net>app 9 bytes\n  0000  41 54 0d 0a 1b 5b 32 4a ff"}}) {
        QProcess command;
        command.setProcessEnvironment(ProgramEnvironment());
        command.start(TOLVEX_BINARY, {"monitor", "COM1", form});
        ASSERT_TRUE(command.waitForStarted(5000));
        std::string errors;
        ASSERT_TRUE(WaitFor(
            [&] {
                errors += command.readAllStandardError().toStdString();
                // Ctrl+C on the error stream marks the monitor as attached, so the bytes are only
                // sent after it appears.
                return Contains(errors, "Ctrl+C");
            },
            15000))
            << errors;
        ASSERT_TRUE(peer.Send("AT\r\n\x1b[2J\xff"));
        std::string output;
        EXPECT_TRUE(WaitFor(
            [&] {
                output += command.readAllStandardOutput().toStdString();
                return Contains(output, expected);
            },
            15000))
            << output;
        EXPECT_EQ(application.Receive(9, 15000), "AT\r\n\x1b[2J\xff");
        command.kill();
        command.waitForFinished(5000);
    }
    CommandResult unknown = RunCommand({"monitor", "COM9"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(Contains(unknown.errors, "COM9")) << unknown.errors;
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(OperationsCommandsTest, DeleteAllRefusesWholeWhileAnApplicationHoldsAPortThenDeletesEvery) {
    for (const char* name : {"COM1", "COM2"})
        ASSERT_EQ(RunCommand({"add", name, "--tcp-client", "127.0.0.1:1"}).exitCode, 0);
    ASSERT_TRUE(WaitForLink("COM2"));
    Descriptor application = OpenSerial(LinkPath("COM2"));
    ASSERT_TRUE(application.IsOpen());
    ASSERT_TRUE(WaitFor([&] { return !StatusOf("COM2").value("application").isNull(); }, 15000));

    // With one port held, delete --all exits 1 with COM2 named first, and COM1 still has a status,
    // so nothing was deleted.
    CommandResult refused = RunCommand({"delete", "--all"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errors.starts_with("COM2: ")) << refused.errors;
    EXPECT_FALSE(StatusOf("COM1").isEmpty());

    application.Close();
    ASSERT_TRUE(WaitFor([&] { return StatusOf("COM2").value("application").isNull(); }, 15000));
    // After the application closes, the same command deletes every port and the store empties.
    CommandResult deleted = RunCommand({"delete", "--all"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.errors;
    EXPECT_TRUE(WaitFor([&] { return CountStoredPorts() == 0; }, 15000));
    // --all together with a port name is a usage error, exit code 2.
    EXPECT_EQ(RunCommand({"delete", "--all", "COM1"}).exitCode, 2);
    EXPECT_EQ(StopProgram(), 0);

    // Without a running Tolvex, on the store.
    ASSERT_EQ(RunCommand({"add", "COM3", "--tcp-client", "127.0.0.1:1"}).exitCode, 0);
    ASSERT_EQ(CountStoredPorts(), 1);
    EXPECT_EQ(RunCommand({"delete", "--all"}).exitCode, 0);
    EXPECT_EQ(CountStoredPorts(), 0);
}

TEST_F(OperationsCommandsTest, ResetCountersZeroesTheNamedPortsCountersOnly) {
    Descriptor listener = ListenOn();
    Descriptor peer = ConnectedClientPort(listener);
    ASSERT_EQ(RunCommand({"add", "COM2", "--tcp-client", "127.0.0.1:1"}).exitCode, 0);
    Descriptor application = OpenSerial(LinkPath("COM1"));
    ASSERT_TRUE(application.IsOpen());
    ASSERT_TRUE(application.Send("12345"));
    ASSERT_EQ(peer.Receive(5, 15000), "12345");
    auto counter = [&](const char* name) {
        return StatusOf("COM1").value("counters").toObject().value(name).toInteger();
    };
    ASSERT_TRUE(WaitFor([&] { return counter("net_sent") == 5; }, 15000));

    CommandResult reset = RunCommand({"reset-counters", "COM1", "COM2"});
    EXPECT_EQ(reset.exitCode, 0) << reset.errors;
    // Both counters read 0 right after the command returns, with no wait.
    EXPECT_EQ(counter("port_read"), 0);
    EXPECT_EQ(counter("net_sent"), 0);
    // Counting resumes from zero: two more bytes give net_sent 2, not 7.
    ASSERT_TRUE(application.Send("67"));
    ASSERT_EQ(peer.Receive(2, 15000), "67");
    EXPECT_TRUE(WaitFor([&] { return counter("net_sent") == 2; }, 15000));
    // An unknown port exits 1, and so does a reset of a known port once the program is stopped.
    EXPECT_EQ(RunCommand({"reset-counters", "COM7"}).exitCode, 1);
    EXPECT_EQ(StopProgram(), 0);
    EXPECT_EQ(RunCommand({"reset-counters", "COM1"}).exitCode, 1);
}

TEST_F(OperationsCommandsTest, DisconnectClosesAServersClientWhichMayComeBackAndAClientPortReconnects) {
    const int serverPort = FreeTcpPort();
    ASSERT_EQ(RunCommand({"add", "COM4", "--tcp-server", QString::number(serverPort)}).exitCode, 0);
    Descriptor client;
    // Connecting is retried on each poll until a descriptor opens, then the test waits for COM4 to
    // report connected.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!client.IsOpen())
                client = ConnectTo(serverPort);
            return LinkState("COM4") == "connected";
        },
        15000));
    CommandResult unknown = RunCommand({"disconnect", "COM5"});
    EXPECT_EQ(unknown.exitCode, 1);

    // Disconnecting a server port closes its client and returns it to listening; a second
    // disconnect then has nothing to close and exits 1 with that message.
    CommandResult disconnected = RunCommand({"disconnect", "COM4"});
    EXPECT_EQ(disconnected.exitCode, 0) << disconnected.errors;
    EXPECT_TRUE(client.WaitClosed(15000));
    EXPECT_TRUE(WaitFor([&] { return LinkState("COM4") == "listening"; }, 15000));
    CommandResult again = RunCommand({"disconnect", "COM4"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(Contains(again.errors, "COM4: The port has no connection to close.")) << again.errors;
    Descriptor next = ConnectTo(serverPort);
    EXPECT_TRUE(WaitFor([&] { return LinkState("COM4") == "connected"; }, 15000));

    Descriptor listener = ListenOn();
    Descriptor peer = ConnectedClientPort(listener);
    // For a client port the peer sees the close and the port dials the same listener again.
    EXPECT_EQ(RunCommand({"disconnect", "COM1"}).exitCode, 0);
    EXPECT_TRUE(peer.WaitClosed(15000));
    Descriptor reconnected = AcceptFrom(listener, 15000);
    EXPECT_TRUE(reconnected.IsOpen());
    EXPECT_TRUE(WaitFor([&] { return LinkState("COM1") == "connected"; }, 15000));
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(OperationsCommandsTest, StatusCheckExitsZeroOnlyWhenEveryNamedLinkIsUp) {
    Descriptor listener = ListenOn();
    Descriptor peer = ConnectedClientPort(listener);
    ASSERT_EQ(RunCommand({"add", "COM2", "--tcp-server", QString::number(FreeTcpPort())}).exitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return LinkState("COM2") == "listening"; }, 15000));

    // Exit code 0 only when every named link is connected; each named port is printed with its
    // state, one per line.
    CommandResult up = RunCommand({"status", "--check", "COM1"});
    EXPECT_EQ(up.exitCode, 0);
    EXPECT_EQ(up.output, "COM1 connected\n");
    CommandResult oneDown = RunCommand({"status", "--check", "COM1", "COM2"});
    EXPECT_EQ(oneDown.exitCode, 3);
    EXPECT_EQ(oneDown.output, "COM1 connected\nCOM2 listening\n");
    // With no names it exits 3 here, where COM2 is only listening; an unknown name exits 1, and
    // --json with --check is a usage error, 2.
    EXPECT_EQ(RunCommand({"status", "--check"}).exitCode, 3);
    EXPECT_EQ(RunCommand({"status", "--check", "COM9"}).exitCode, 1);
    EXPECT_EQ(RunCommand({"status", "--check", "--json"}).exitCode, 2);
    EXPECT_EQ(StopProgram(), 0);
    // With no program running the check exits 3 and says so on the error stream.
    CommandResult none = RunCommand({"status", "--check", "COM1"});
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_TRUE(Contains(none.errors, "No Tolvex is running")) << none.errors;
}
