// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessProgram.h"
#include "PortFields.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Replaces the file's whole content, because ofstream truncates by default. Binary mode keeps the
// CRLF line ends of the scripts exactly as written. A file that cannot be opened is silently left
// unwritten.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Whether the kernel keeps a keep-alive timer on the program's end of the established TCP connection to
// `remotePort` on loopback (/proc/net/tcp, column "tr": 2 is the keep-alive timer); nullopt when there is
// no such connection.
std::optional<bool> KeepAliveTimerOn(int remotePort) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first row of the table holds the column headings and is skipped.
    std::getline(table, line);
    char wanted[16];
    // Ports appear in the table as four upper-case hex digits after a colon; for example 4001
    // gives ":0FA1".
    std::snprintf(wanted, sizeof wanted, ":%04X", remotePort);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer;
        // The columns read are slot, local address, remote address, state, queues and timer; the
        // timer starts with the timer kind and a colon.
        fields >> slot >> local >> remote >> state >> queues >> timer;
        // State "01" is an established connection. Requiring the remote end, and not the local
        // end, to be on remotePort picks the program's side and skips the listener's accepted
        // side. The first such row decides the result.
        if (state == "01" && remote.ends_with(wanted) && !local.ends_with(wanted))
            return timer.starts_with("02:");
    }
    // Only the IPv4 table is read, so a connection over IPv6 also gives nullopt.
    return std::nullopt;
}

} // namespace

// The ports as code, and the lifecycle switches, against a running headless Tolvex.
class PortsAsCodeTest : public HeadlessTest {
protected:
    // Each test starts with a running instance and waits until it is ready for commands. A test
    // that needs start options stops it first.
    void SetUp() override {
        HeadlessTest::SetUp();
        SetSupervisionPeriod(300);
        ASSERT_TRUE(StartProgram());
        ASSERT_TRUE(WaitUntilReady());
    }

    // Scripts are kept in the test's home folder so that each test writes its own files.
    std::string File(const char* name) const { return m_home.path().toStdString() + "/" + name; }

    // The ports as `list --json` gives them, settings only.
    QJsonArray ListedSettings() {
        // The listing must succeed; a failure is recorded and the ports it did give are still
        // returned.
        const CommandResult list = RunCommand({"list", "--json"});
        EXPECT_EQ(list.exitCode, 0) << list.errors;
        QJsonArray ports;
        for (const QJsonValue& port :
             QJsonDocument::fromJson(list.output.c_str()).object().value("ports").toArray()) {
            const QJsonObject listed = port.toObject();
            QJsonObject settings;
            // Keys that port_fields::ByJsonKey does not know are dropped, so two listings compare
            // by settings alone.
            for (auto field = listed.begin(); field != listed.end(); ++field)
                if (port_fields::ByJsonKey(field.key().toStdString()) != nullptr)
                    settings.insert(field.key(), field.value());
            ports.append(settings);
        }
        return ports;
    }
};

TEST_F(PortsAsCodeTest, ExportThenApplyMakesTheSamePortsOfEveryKind) {
    // The adds cover every mode and most options. COM1's comment holds "=", ";" and "[" to test
    // how the script writes and reads such text back.
    const QStringList adds[] = {
        {"add", "COM1", "--tcp-client", "127.0.0.1:1", "--comment", "printer = left; [bay 3]", "--log"},
        {"add", "COM2", "--tcp-server", "127.0.0.1:4301", "--tls", "--no-keep-alive"},
        {"add", "COM3", "--tcp-server", "[::1]:4302", "--sync", "--baud-emulation"},
        {"add", "COM4", "--udp", "127.0.0.1:4303", "--local", "4304"},
        {"add", "COM5", "--tcp-client", "localhost:4305", "--rfc2217", "--far-end", "7E"},
        {"add", "COM6", "--tcp-client", "127.0.0.1:4306"},
        {"add", "COM7", "--tcp-client", "127.0.0.1:4307", "--tls", "--tls-trust", "system",
         "--tls-server-name", "gateway.example"},
    };
    for (const QStringList& add : adds)
        ASSERT_EQ(RunCommand(add).exitCode, 0) << add.join(' ').toStdString();
    ASSERT_EQ(RunCommand({"bypass", "COM5", "COM6"}).exitCode, 0);
    // The bypass pair and the disabled state have to survive the export and apply too; the check
    // on COM6 after the apply shows the disabled state came back.
    ASSERT_EQ(RunCommand({"disable", "COM6"}).exitCode, 0);
    const QJsonArray before = ListedSettings();
    ASSERT_EQ(before.size(), 7);

    const std::string script = File("ports.ini");
    const CommandResult exported = RunCommand({"export", QString::fromStdString(script)});
    ASSERT_EQ(exported.exitCode, 0) << exported.errors;
    // Export without a file writes to the output, and its text must equal the file's text byte for
    // byte.
    const CommandResult toOutput = RunCommand({"export"});
    EXPECT_EQ(toOutput.exitCode, 0);
    QFile file(QString::fromStdString(script));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(toOutput.output, file.readAll().toStdString());

    // With the store emptied, every port in the script must come back as "added".
    ASSERT_EQ(RunCommand({"delete", "--all"}).exitCode, 0);
    const CommandResult applied = RunCommand({"apply", QString::fromStdString(script)});
    ASSERT_EQ(applied.exitCode, 0) << applied.errors;
    for (const char* name : {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7"})
        EXPECT_TRUE(Contains(applied.output, std::string(name) + ": added\n")) << applied.output;
    // QJsonArray equality compares order and every kept value, so the ports must come back in the
    // same order with the same settings.
    EXPECT_EQ(ListedSettings(), before);
    EXPECT_FALSE(StatusOf("COM6").value("running").toBool());

    // Applying it again finds nothing to do.
    const CommandResult again = RunCommand({"apply", QString::fromStdString(script)});
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    // A second apply of the same script reports "unchanged" once for each of the seven ports.
    EXPECT_EQ(Occurrences(again.output, ": unchanged\n"), 7u) << again.output;
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(PortsAsCodeTest, ApplyChangesOnlyWhatDiffersAndKeepsTheLinkOfAPortWhoseLinkSettingsAreTheSame) {
    Descriptor listener = ListenOn();
    const QString peer = QString("127.0.0.1:%1").arg(LocalPortOf(listener.Fd()));
    ASSERT_EQ(RunCommand({"add", "COM1", "--tcp-client", peer}).exitCode, 0);
    ASSERT_EQ(RunCommand({"add", "COM2", "--tcp-server", "127.0.0.1:4311"}).exitCode, 0);
    // The connection is accepted before the export, so later checks can tell whether this same
    // link survived the apply.
    Descriptor connection = AcceptFrom(listener, 15000);
    ASSERT_TRUE(connection.IsOpen());
    ASSERT_TRUE(WaitFor([&] { return LinkState("COM1") == "connected"; }, 15000));
    const std::string script = File("ports.ini");
    ASSERT_EQ(RunCommand({"export", QString::fromStdString(script)}).exitCode, 0);

    // A new comment for COM1, a new local port for COM2, and a port COM3 more.
    std::string text;
    std::getline(std::ifstream(script), text, '\0');
    // 14 is the length of "LocalPort=4311". If the export lacked that text, find would return npos
    // and replace would throw.
    text.replace(text.find("LocalPort=4311"), 14, "LocalPort=4312");
    // Inserting just before "[COM2]" puts the Comment line at the end of the section before it.
    // The dry run shows that section is COM1's.
    text.insert(text.find("[COM2]"), "Comment=kept link\r\n");
    text += "[COM3]\r\nNetwork=1\r\nLocalPort=4313\r\nHostPort=0\r\n";
    WriteText(script, text);

    // The dry run plans the same changes that the apply later prints, but it creates nothing: COM3
    // stays unknown to the instance.
    const CommandResult dryRun = RunCommand({"apply", QString::fromStdString(script), "--dry-run"});
    EXPECT_EQ(dryRun.exitCode, 0) << dryRun.errors;
    // A value the port cannot take is told, with where it is, and the port takes its default.
    EXPECT_TRUE(Contains(dryRun.errors, "[COM3] line ")) << dryRun.errors;
    EXPECT_TRUE(Contains(dryRun.errors, ": HostPort=0 is not in 1 to 65534; the port takes 1470."))
        << dryRun.errors;
    // A comment change keeps a port's link, while a change of local_port restarts it.
    EXPECT_EQ(dryRun.output, "COM1: changed (comment; the link stays)\n"
                             "COM2: changed (local_port; the link restarts)\n"
                             "COM3: added\n");
    EXPECT_TRUE(StatusOf("COM3").isEmpty());

    const CommandResult applied = RunCommand({"apply", QString::fromStdString(script)});
    EXPECT_EQ(applied.exitCode, 0) << applied.errors;
    EXPECT_EQ(applied.output, dryRun.output);
    EXPECT_EQ(StatusOf("COM1").value("comment").toString(), "kept link");
    EXPECT_EQ(StatusOf("COM2").value("local_port").toInt(), 4312);
    EXPECT_TRUE(WaitFor([&] { return LinkState("COM3") == "listening"; }, 15000));
    // COM1's connection is the same one: it carries bytes, and no second connection came.
    Descriptor application = OpenSerial(LinkPath("COM1"));
    ASSERT_TRUE(application.IsOpen());
    ASSERT_TRUE(application.Send("still here"));
    // 10 is the length of "still here". Those bytes arriving on the connection accepted before the
    // apply prove that COM1's link was not restarted.
    EXPECT_EQ(connection.Receive(10, 15000), "still here");
    // No second connection arrives within the short wait, so the apply did not reconnect COM1.
    EXPECT_FALSE(AcceptFrom(listener, 500).IsOpen());
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(PortsAsCodeTest, PruneDeletesWhatTheScriptDoesNotNameButNeverAPortAnApplicationHolds) {
    for (const char* name : {"COM1", "COM2", "COM3"})
        ASSERT_EQ(RunCommand({"add", name, "--tcp-client", "127.0.0.1:1"}).exitCode, 0);
    const std::string script = File("ports.ini");
    // The script names only COM1, so a pruning apply would delete COM2 and COM3.
    WriteText(script, "[COM1]\r\nHostAddr=127.0.0.1\r\nHostPort=1\r\nComment=new\r\n");
    // The wait for COM2's link path lets an application open COM2 and hold it.
    ASSERT_TRUE(WaitForLink("COM2"));
    Descriptor application = OpenSerial(LinkPath("COM2"));
    ASSERT_TRUE(application.IsOpen());

    const CommandResult refused = RunCommand({"apply", QString::fromStdString(script), "--prune"});
    EXPECT_EQ(refused.exitCode, 1);
    // The refusal names the held port and the holding process, and the whole apply is dropped.
    // COM1 keeps its empty comment and COM3 still exists.
    EXPECT_TRUE(Contains(refused.errors, "COM2 (pid")) << refused.errors;
    EXPECT_TRUE(Contains(refused.errors, "nothing was changed")) << refused.errors;
    EXPECT_EQ(StatusOf("COM1").value("comment").toString(), "");
    EXPECT_FALSE(StatusOf("COM3").isEmpty());

    // Without --prune the others stay.
    const CommandResult kept = RunCommand({"apply", QString::fromStdString(script)});
    EXPECT_EQ(kept.exitCode, 0) << kept.errors;
    EXPECT_EQ(kept.output, "COM1: changed (comment; the link stays)\nCOM2: unchanged\nCOM3: unchanged\n");

    application.Close();
    // Once COM2's status shows no application, a prune may delete it.
    ASSERT_TRUE(WaitFor([&] { return StatusOf("COM2").value("application").isNull(); }, 15000));
    const CommandResult pruned = RunCommand({"apply", QString::fromStdString(script), "--prune"});
    EXPECT_EQ(pruned.exitCode, 0) << pruned.errors;
    EXPECT_EQ(pruned.output, "COM1: unchanged\nCOM2: deleted\nCOM3: deleted\n");
    EXPECT_TRUE(StatusOf("COM2").isEmpty());
    EXPECT_TRUE(StatusOf("COM3").isEmpty());

    // A script that breaks a rule changes nothing.
    WriteText(script, "[COM1]\r\nNetwork=1\r\nLocalPort=4321\r\n[COM4]\r\nNetwork=1\r\nLocalPort=4321\r\n");
    const CommandResult broken = RunCommand({"apply", QString::fromStdString(script)});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(Contains(broken.errors, "Nothing was changed.")) << broken.errors;
    EXPECT_EQ(StatusOf("COM1").value("mode").toString(), "tcp_client");

    // Nor does a host that does not resolve, though the port before it would be changed first.
    WriteText(script, "[COM1]\r\nHostAddr=127.0.0.1\r\nHostPort=1\r\nComment=newer\r\n"
                      "[COM4]\r\nHostAddr=no-such-host.invalid\r\nHostPort=1\r\n");
    QProcessEnvironment environment = ProgramEnvironment();
    // The resolver makes one attempt with a one-second timeout, so the failed lookup ends quickly.
    // Names under .invalid never resolve.
    environment.insert("RES_OPTIONS", "attempts:1 timeout:1");
    const CommandResult unknown = RunCommandIn(environment, {"apply", QString::fromStdString(script)});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(Contains(unknown.errors, "COM4: [")) << unknown.errors;
    EXPECT_TRUE(Contains(unknown.errors, "Nothing was changed.")) << unknown.errors;
    EXPECT_EQ(unknown.output, "");
    // COM1 still has "new" from the earlier apply: the change planned for it before COM4 was
    // dropped too.
    EXPECT_EQ(StatusOf("COM1").value("comment").toString(), "new");
    EXPECT_TRUE(StatusOf("COM4").isEmpty());
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(PortsAsCodeTest, ADisabledPortStaysStoppedAcrossStartsUntilItIsEnabled) {
    ASSERT_EQ(RunCommand({"add", "COM1", "--tcp-server", "127.0.0.1:4331"}).exitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return LinkState("COM1") == "listening"; }, 15000));
    ASSERT_EQ(RunCommand({"disable", "COM1"}).exitCode, 0);
    EXPECT_TRUE(WaitFor([&] { return LinkState("COM1") == "stopped"; }, 15000));
    EXPECT_TRUE(Contains(RunCommand({"list"}).output, "disabled"));
    // A change of a stopped, disabled port leaves it stopped.
    ASSERT_EQ(RunCommand({"set", "COM1", "--tcp-server", "127.0.0.1:4332"}).exitCode, 0);
    // A set on a disabled, stopped port changes its settings but does not start it.
    EXPECT_EQ(LinkState("COM1"), "stopped");

    ASSERT_EQ(StopProgram(), 0);
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitUntilReady());
    EXPECT_EQ(LinkState("COM1"), "stopped");
    // The link path still exists while the port is stopped after a restart.
    EXPECT_TRUE(LinkPath("COM1").size() > 0 && QFile::exists(QString::fromStdString(LinkPath("COM1"))));

    ASSERT_EQ(RunCommand({"enable", "COM1"}).exitCode, 0);
    EXPECT_TRUE(WaitFor([&] { return LinkState("COM1") == "listening"; }, 15000));
    ASSERT_EQ(StopProgram(), 0);
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitUntilReady());
    EXPECT_TRUE(WaitFor([&] { return LinkState("COM1") == "listening"; }, 15000));
    // Disabling an unknown port exits with 1.
    EXPECT_EQ(RunCommand({"disable", "COM9"}).exitCode, 1);
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(PortsAsCodeTest, KeepAliveIsAPortSettingOfItsTcpSockets) {
    Descriptor listener = ListenOn();
    const int peerPort = LocalPortOf(listener.Fd());
    ASSERT_EQ(
        RunCommand({"add", "COM1", "--tcp-client", QString("127.0.0.1:%1").arg(peerPort), "--no-keep-alive"})
            .exitCode,
        0);
    Descriptor first = AcceptFrom(listener, 15000);
    ASSERT_TRUE(first.IsOpen());
    // The wait lasts until the program's end of the connection shows in the table; then its timer
    // must not be the keep-alive one.
    ASSERT_TRUE(WaitFor([&] { return KeepAliveTimerOn(peerPort).has_value(); }, 15000));
    EXPECT_EQ(KeepAliveTimerOn(peerPort), false);
    EXPECT_FALSE(StatusOf("COM1").value("keep_alive").toBool());

    // Turning keep-alive on restarts the link, so the listener accepts a second connection, and
    // that connection carries the keep-alive timer.
    ASSERT_EQ(RunCommand({"set", "COM1", "--keep-alive"}).exitCode, 0);
    Descriptor second = AcceptFrom(listener, 15000);
    ASSERT_TRUE(second.IsOpen());
    EXPECT_TRUE(WaitFor([&] { return KeepAliveTimerOn(peerPort) == true; }, 15000));
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(PortsAsCodeTest, AHeadlessTolvexAppliesItsScriptAtStartAndAtEverySighup) {
    // The instance started by SetUp is stopped so it can be started again with --apply.
    ASSERT_EQ(StopProgram(), 0);
    const std::string script = File("ports.ini");
    WriteText(script, "[COM1]\r\nNetwork=1\r\nLocalPort=4341\r\n");
    ASSERT_TRUE(StartProgram({"--apply", QString::fromStdString(script)}));
    ASSERT_TRUE(WaitUntilReady());
    EXPECT_TRUE(WaitFor([&] { return LinkState("COM1") == "listening"; }, 15000)) << ErrorOutput();

    WriteText(script, "[COM1]\r\nNetwork=1\r\nLocalPort=4341\r\nComment=reloaded\r\n[COM2]\r\nNetwork=1\r\n"
                      "LocalPort=4342\r\n");
    ::kill(static_cast<pid_t>(m_program.processId()), SIGHUP);
    EXPECT_TRUE(WaitFor([&] { return LinkState("COM2") == "listening"; }, 15000)) << ErrorOutput();
    EXPECT_EQ(StatusOf("COM1").value("comment").toString(), "reloaded");
    EXPECT_TRUE(WaitFor([&] { return Contains(ErrorOutput(), "COM2: added"); }, 15000)) << ErrorOutput();
    EXPECT_EQ(m_program.state(), QProcess::Running);
    EXPECT_EQ(StopProgram(), 0);
}
