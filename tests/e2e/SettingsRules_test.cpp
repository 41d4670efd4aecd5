// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApiClient.h"
#include "BackupFile.h"
#include "ControlClient.h"
#include "HeadlessProgram.h"
#include "SettingCases.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>

namespace {

// Peer port given to every client case on every surface, so the same host and port reach the
// program however a case is sent.
constexpr int ClientPeerPort = 4001;
// Message number m_requester sends to the control socket right after the request bytes are written
// to m_creationBlockName.
constexpr uint32_t CreatePortMessage = 9912;

// What one surface made of one case.
struct Outcome {
    // True when the surface made the port: exit code 0 for a command, "ok" for the API, a listed
    // port for a creation request.
    bool taken = false;
    std::string said;     // the refusal, or what was said beside the port
    std::string madeName; // the port made, when taken
};

// The case's port as a file holds it: a server listens on 127.0.0.1.
void Describe(const SettingCase& test, int localPort, PortSettings& port) {
    // The case's file name is the port name, so script and restore outcomes are checked and
    // deleted under test.FileName() even when test.name is empty.
    port.PortName = test.FileName();
    port.PortComments = test.comment;
    if (test.IsClient()) {
        port.VspMode = PortMode::TcpClient;
        port.PeerName = test.host;
        port.PeerPort = ClientPeerPort;
    } else {
        port.VspMode = PortMode::TcpServer;
        port.LocalPort = static_cast<uint16_t>(localPort);
        port.LocalAddr = "127.0.0.1";
    }
    port.TelComUse = test.telCom;
    port.SSLUse = test.tls;
    // Any non-empty farEnd text becomes the same fixed data-bits and parity pair; the text itself
    // is not carried into a file, while the add command and the API send it as given.
    if (!test.farEnd.empty()) {
        port.FarEndDataBits = 7;
        port.FarEndParity = 3;
    }
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// An empty name leaves the name out of the command, and FromCommand then reads the made name from
// standard output.
QStringList AddArguments(const SettingCase& test, int localPort) {
    QStringList arguments{"add"};
    if (!test.name.empty())
        arguments << Text(test.name);
    if (test.IsClient())
        arguments << "--tcp-client" << Text(test.host) + ":" + QString::number(ClientPeerPort);
    else
        arguments << "--tcp-server" << QString("127.0.0.1:%1").arg(localPort);
    if (!test.comment.empty())
        arguments << "--comment" << Text(test.comment);
    if (test.telCom)
        arguments << "--rfc2217";
    if (test.tls)
        arguments << "--tls";
    if (!test.farEnd.empty())
        arguments << "--far-end" << Text(test.farEnd);
    return arguments;
}

// Mirrors AddArguments as a JSON port object; rfc2217 and tls are always present as booleans,
// while name, comment and far_end appear only when non-empty.
QJsonObject ApiPort(const SettingCase& test, int localPort) {
    QJsonObject port;
    if (test.IsClient())
        port = {{"mode", "tcp_client"}, {"host", Text(test.host)}, {"host_port", ClientPeerPort}};
    else
        port = {{"mode", "tcp_server"}, {"local_address", "127.0.0.1"}, {"local_port", localPort}};
    if (!test.name.empty())
        port.insert("name", Text(test.name));
    if (!test.comment.empty())
        port.insert("comment", Text(test.comment));
    port.insert("rfc2217", test.telCom);
    port.insert("tls", test.tls);
    if (!test.farEnd.empty())
        port.insert("far_end", Text(test.farEnd));
    return port;
}

// A script section holds no line feed in a value, no "]" in its header and fewer than 1024 bytes.
std::optional<std::string> ScriptOf(const SettingCase& test, int localPort) {
    PortSettings port;
    Describe(test, localPort, port);
    // The section header is the port name in brackets, and every line ends in CR LF.
    std::string script = "[" + port.PortName + "]\r\n";
    // Client cases write Network=0 with host and port; server cases write Network=1 with the local
    // port and address.
    if (test.IsClient())
        script += "Network=0\r\nHostAddr=" + port.PeerName + "\r\nHostPort=" + std::to_string(port.PeerPort) +
                  "\r\n";
    else
        script += "Network=1\r\nLocalPort=" + std::to_string(port.LocalPort) + "\r\nLocalAddr=127.0.0.1\r\n";
    if (!test.comment.empty())
        script += "Comment=" + test.comment + "\r\n";
    script += "RFC2217=" + std::to_string(port.TelComUse) + "\r\nSSL=" + std::to_string(port.SSLUse) + "\r\n";
    if (!test.farEnd.empty())
        script += "FarEndDataBits=7\r\nFarEndParity=3\r\n";
    // Checked after the whole section is built, so the size limit counts the final text; a case no
    // single section can hold returns nullopt, and Check skips the script surface for it.
    if (test.comment.find('\n') != std::string::npos || port.PortName.find(']') != std::string::npos ||
        script.size() >= 1024)
        return std::nullopt;
    return script;
}

// Built from the same Describe data as the script, but with no limits, so every case reaches
// restore.
std::vector<uint8_t> BackupOf(const SettingCase& test, int localPort) {
    CVSPDataBasic port;
    Describe(test, localPort, port);
    return backup_file::Build({&port}).bytes;
}

// A creation request names no port and carries no comment or far-end format; its host has 63 bytes.
std::optional<CreationRequestBytes> CreationRequestOf(const SettingCase& test, int localPort) {
    // Cases a request cannot carry give nullopt and are skipped; a client host of 64 bytes is one
    // such case.
    if (!test.name.empty() || !test.comment.empty() || !test.farEnd.empty() || test.host.size() > 63)
        return std::nullopt;
    CreationRequestBytes request;
    if (test.IsClient())
        request.Mode(0).HostName(test.host).PeerPort(ClientPeerPort);
    else
        request.Mode(2).LocalPort(localPort);
    // tls and telCom go in as 1 or 0; the last two arguments are the same for every case.
    return request.Flags(test.tls ? 1 : 0, test.telCom ? 1 : 0, 1, 1);
}

// Keeps failure messages short: text over 300 characters becomes its first 300 followed by "...".
std::string Cut(const std::string& text) {
    return text.size() > 300 ? text.substr(0, 300) + "..." : text;
}

} // namespace

// Sends each case through each surface, first with the program stopped and then live, expecting
// every surface to take or refuse it the same way.
class SettingsRulesTest : public HeadlessTest {
protected:
    std::string ApiSocketPath() const { return PortDirectory() + "/api.sock"; }
    // Waits for readiness and then up to 30 seconds for api.sock, since the API and
    // creation-request surfaces need that socket.
    bool StartLive() {
        return StartProgram() && WaitUntilReady() &&
               WaitFor([&] { return std::filesystem::exists(ApiSocketPath()); }, 30000);
    }
    std::string FilePath(const char* name) const { return m_home.path().toStdString() + "/" + name; }

    // Exit code 0 counts as taken; script and restore pass the name they know, otherwise the
    // trimmed standard output is the name, so "COM3\n" becomes "COM3".
    Outcome FromCommand(const QStringList& arguments, const std::string& madeName = {}) {
        const CommandResult result = RunCommand(arguments);
        Outcome outcome{result.exitCode == 0, result.errors, madeName};
        if (outcome.taken && madeName.empty())
            outcome.madeName = QString::fromStdString(result.output).trimmed().toStdString();
        return outcome;
    }
    Outcome ByCommand(const SettingCase& test) { return FromCommand(AddArguments(test, FreeTcpPort())); }
    std::optional<Outcome> ByScript(const SettingCase& test) {
        const std::optional<std::string> script = ScriptOf(test, FreeTcpPort());
        if (!script)
            return std::nullopt;
        const std::string path = FilePath("ports.ini");
        // trunc keeps a shorter script from leaving the tail of a longer one written for an
        // earlier case.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << *script;
        return FromCommand({"script", Text(path)}, test.FileName());
    }
    Outcome ByRestore(const SettingCase& test) {
        const std::vector<uint8_t> bytes = BackupOf(test, FreeTcpPort());
        const std::string path = FilePath("ports.vsp");
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return FromCommand({"restore", Text(path)}, test.FileName());
    }
    // A missing ok, error or name key reads as false or an empty string, so a malformed reply
    // counts as a refusal with no text.
    Outcome ByApi(ApiClient& client, const SettingCase& test) {
        const QJsonObject reply = client.Call({{"command", "add"}, {"port", ApiPort(test, FreeTcpPort())}});
        return {reply.value("ok").toBool(),
                reply.value("error").toObject().value("message").toString().toStdString(),
                reply.value("name").toString().toStdString()};
    }
    // Made as the first port of the program, or refused with the case's text on its standard error.
    std::optional<Outcome> ByCreationRequest(ApiClient& client, const SettingCase& test) {
        const std::optional<CreationRequestBytes> request = CreationRequestOf(test, FreeTcpPort());
        if (!request)
            return std::nullopt;
        // Counts the case's text already on standard error, so only a new occurrence counts as
        // this request's refusal, not one printed for an earlier case.
        const std::size_t saidBefore = Occurrences(ErrorOutput(), test.says);
        // EXPECT rather than ASSERT: a failed send still waits out the limit and returns a refused
        // outcome.
        EXPECT_TRUE(request->WriteTo(m_creationBlockName) &&
                    m_requester.Send(ControlSocketPath(), CreatePortMessage));
        QJsonArray ports;
        WaitFor(
            [&] {
                ports = client.Call({{"command", "list"}}).value("ports").toArray();
                // The wait ends on the first listed port or on new refusal text; a case with empty
                // says ends only on a port or after 20 seconds.
                return !ports.isEmpty() ||
                       (!test.says.empty() && Occurrences(ErrorOutput(), test.says) > saidBefore);
            },
            20000);
        // An empty list counts as a refusal whose text is the case's own says, so Check's search
        // for that text finds it.
        if (ports.isEmpty())
            return Outcome{false, test.says, {}};
        // ports[0] is the port just made, because Check deletes each port an earlier case made.
        return Outcome{true, {}, ports[0].toObject().value("name").toString().toStdString()};
    }

    // Checks the outcome against the case, and deletes a port it made.
    enum class From { NewPort, File, Backup };
    // nullopt means the surface cannot express the case, so nothing is checked for it.
    void Check(const char* surface, const SettingCase& test, const std::optional<Outcome>& outcome,
               From from) {
        if (!outcome)
            return;
        // Add and the API follow test.taken; files follow takenFromFile, and a backup is also
        // taken when backupDropsIt, so such a case may be refused by script yet taken by restore.
        const bool expected = from == From::NewPort
                                  ? test.taken
                                  : test.takenFromFile || (from == From::Backup && test.backupDropsIt);
        EXPECT_EQ(outcome->taken, expected) << surface << ": " << test.what << ": " << Cut(outcome->said);
        // The text is checked only when both outcome and case say refused and the case names a
        // text.
        if (!outcome->taken && !expected && !test.says.empty()) {
            EXPECT_NE(outcome->said.find(test.says), std::string::npos)
                << surface << ": " << test.what << ": " << Cut(outcome->said);
            // A file's refusal names its port.
            if (from == From::Backup) {
                EXPECT_NE(outcome->said.find(test.FileName() + ": "), std::string::npos)
                    << surface << ": " << test.what << ": " << Cut(outcome->said);
            }
        }
        // Deleting leaves the next case with no ports, which CountStoredPorts checks and
        // ByCreationRequest relies on.
        if (outcome->taken) {
            EXPECT_EQ(RunCommand({"delete", Text(outcome->madeName)}).exitCode, 0)
                << surface << ": " << test.what;
        }
    }

    ControlClient m_requester{m_home.path().toStdString()};
};

// The stored phase runs with the program stopped; the live phase adds the API and creation-request
// surfaces, which need it running.
TEST_F(SettingsRulesTest, EverySurfaceTakesAndRefusesTheSame) {
    const std::vector<SettingCase> cases = SettingCases();
    for (const SettingCase& test : cases) {
        Check("add on the store", test, ByCommand(test), From::NewPort);
        Check("script on the store", test, ByScript(test), From::File);
        Check("restore on the store", test, ByRestore(test), From::Backup);
    }
    // Every taken port was deleted by Check, so no port may stay stored.
    EXPECT_EQ(CountStoredPorts(), 0);

    ASSERT_TRUE(StartLive());
    ApiClient client(ApiSocketPath());
    ASSERT_TRUE(client.IsOpen());
    for (const SettingCase& test : cases) {
        Check("live add", test, ByCommand(test), From::NewPort);
        Check("api.sock add", test, ByApi(client, test), From::NewPort);
        Check("live script", test, ByScript(test), From::File);
        Check("live restore", test, ByRestore(test), From::Backup);
        // A creation request is judged like a file: by takenFromFile.
        Check("creation request", test, ByCreationRequest(client, test), From::File);
    }
    EXPECT_EQ(StopProgram(), 0);
    EXPECT_EQ(CountStoredPorts(), 0);
}

// A script's number out of its range keeps the outcome the format gives it and is told, on the console of
// the command and in the program's log, with its section, key and line.
TEST_F(SettingsRulesTest, AReplacedScriptValueIsToldWhereItStands) {
    const std::string path = FilePath("ports.ini");
    const int localPort = FreeTcpPort();
    // COM5 has LocalPort=0 on the third line of the file; COM6 has HostPort=65535 on the eighth,
    // counting from the first header.
    std::ofstream(path, std::ios::binary) << "[COM5]\r\nNetwork=1\r\nLocalPort=0\r\n[COM6]\r\nNetwork=1\r\n"
                                          << "LocalPort=" << localPort << "\r\nLocalAddr=127.0.0.1\r\n"
                                          << "HostPort=65535\r\n";
    const std::string told[] = {"[COM5] line 3: LocalPort=0 is not in 1 to 65534; the port takes 1470.",
                                "[COM6] line 8: HostPort=65535 is not in 1 to 65534; the port takes 1470."};
    const CommandResult stored = RunCommand({"script", Text(path)});
    // Out-of-range values do not fail the command: the port is stored with the replacement value.
    EXPECT_EQ(stored.exitCode, 0) << stored.errors;
    for (const std::string& line : told)
        EXPECT_NE(stored.errors.find(line), std::string::npos) << stored.errors;
    // The stored COM5 holds the 1470 the message announced, not the file's 0.
    CVSPDataBasic port;
    ASSERT_TRUE(ReadStoredPort("COM5", port));
    EXPECT_EQ(port.LocalPort, 1470);
    // Both ports are deleted so the live run can make them again from the same file.
    ASSERT_EQ(RunCommand({"delete", "COM5", "COM6"}).exitCode, 0);

    // The live run must tell the same lines on the command's standard error and in the program's
    // _SYS.log.
    ASSERT_TRUE(StartLive());
    const CommandResult live = RunCommand({"script", Text(path)});
    EXPECT_EQ(live.exitCode, 0) << live.errors;
    for (const std::string& line : told) {
        EXPECT_NE(live.errors.find(line), std::string::npos) << live.errors;
        EXPECT_NE(LogText("TOLVEX", "_SYS.log").find(line), std::string::npos) << line;
    }
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(SettingsRulesTest, ACommentChangeKeepsTheConnectedClientAndAPeerChangeDoesNot) {
    const int localPort = FreeTcpPort();
    // COM4 is stored as a TCP server on a free port before the program starts.
    StorePort([&](CVSPDataBasic& port) { TcpServerPort(port, "COM4", localPort); });
    ASSERT_TRUE(StartLive());
    Descriptor client = ConnectAsClient("COM4", localPort, 1);
    ASSERT_TRUE(client.IsOpen());

    const CommandResult comment = RunCommand({"set", "COM4", "--comment", "meter", "--baud-emulation"});
    ASSERT_EQ(comment.exitCode, 0) << comment.errors;
    CVSPDataBasic stored;
    ASSERT_TRUE(ReadStoredPort("COM4", stored));
    // The comment is in the store before the link is tested.
    EXPECT_EQ(stored.PortComments, "meter");
    // The server would take a second client only after the first one left.
    Descriptor second = ConnectTo(localPort);
    // The second connection being closed shows the first client still holds the server.
    EXPECT_TRUE(second.WaitClosed());
    // A short wait: the first client must still be open a second after the change.
    EXPECT_FALSE(client.WaitClosed(1000)) << "a comment change dropped the client";

    // Moving the server to another TCP port changes the link, which must close the connected
    // client.
    const CommandResult moved = RunCommand({"set", "COM4", "--tcp-server", QString::number(FreeTcpPort())});
    ASSERT_EQ(moved.exitCode, 0) << moved.errors;
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(StopProgram(), 0);
}
