// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApiClient.h"
#include "HeadlessProgram.h"

#include <QJsonArray>
#include <QJsonObject>

#include <filesystem>

namespace {

// One setting given the same way to every surface, and whether the rules take it.
struct SettingCase {
    const char* what;
    QString name;    // empty: the lowest free name
    QString comment; // the comment given
    bool taken;
};

std::vector<SettingCase> Cases() {
    return {
        {"a plain comment", "", "line printer", true},
        {"a comment as long as a backup holds", "", QString(1024, 'c'), true},
        {"a comment longer than a backup holds", "", QString(1025, 'c'), false},
        {"a comment that clears the screen", "", "a\x1b[2Jb", false},
        {"a comment with a line feed", "", "two\nlines", false},
        {"a number name", "COM12", "x", true},
        {"number 0", "COM0", "x", false},
        {"no number", "COM", "x", false},
        {"a letter", "COMX", "x", false},
        {"a space", "COM 7", "x", false},
        {"a trailing space", "COM1 ", "x", false},
        {"a sign", "COM-1", "x", false},
        {"a letter of another alphabet", "COM\xc3\xa9", "x", false},
    };
}

QStringList AddArguments(const SettingCase& test, int localPort) {
    QStringList arguments{"add"};
    if (!test.name.isEmpty())
        arguments << test.name;
    return arguments << "--tcp-server" << QString("127.0.0.1:%1").arg(localPort) << "--comment"
                     << test.comment;
}

} // namespace

class SettingsRulesTest : public HeadlessTest {
protected:
    std::string ApiSocketPath() const { return PortDirectory() + "/api.sock"; }
    bool StartLive() {
        return StartProgram() && WaitUntilReady() &&
               WaitFor([&] { return std::filesystem::exists(ApiSocketPath()); }, 30000);
    }
};

TEST_F(SettingsRulesTest, TheStoreTheLiveCommandLineAndApiSockTakeAndRefuseTheSame) {
    const std::vector<SettingCase> cases = Cases();
    for (const SettingCase& test : cases) {
        const CommandResult result = RunCommand(AddArguments(test, FreeTcpPort()));
        EXPECT_EQ(result.exitCode == 0, test.taken) << "on the store: " << test.what << ": " << result.errors;
        if (result.exitCode == 0) {
            EXPECT_EQ(RunCommand({"delete", QString::fromStdString(result.output).trimmed()}).exitCode, 0);
        }
    }
    EXPECT_EQ(CountStoredPorts(), 0);

    ASSERT_TRUE(StartLive());
    ApiClient client(ApiSocketPath());
    ASSERT_TRUE(client.IsOpen());
    for (const SettingCase& test : cases) {
        const CommandResult result = RunCommand(AddArguments(test, FreeTcpPort()));
        EXPECT_EQ(result.exitCode == 0, test.taken) << "live: " << test.what << ": " << result.errors;
        if (result.exitCode == 0) {
            EXPECT_EQ(RunCommand({"delete", QString::fromStdString(result.output).trimmed()}).exitCode, 0);
        }

        QJsonObject port{{"mode", "tcp_server"},
                         {"local_address", "127.0.0.1"},
                         {"local_port", FreeTcpPort()},
                         {"comment", test.comment}};
        if (!test.name.isEmpty())
            port.insert("name", test.name);
        const QJsonObject reply = client.Call({{"command", "add"}, {"port", port}});
        EXPECT_EQ(reply.value("ok").toBool(), test.taken) << "api.sock: " << test.what;
        if (reply.value("ok").toBool())
            client.Call({{"command", "delete"}, {"names", QJsonArray{reply.value("name")}}});
    }
    EXPECT_EQ(StopProgram(), 0);
    EXPECT_EQ(CountStoredPorts(), 0);
}

TEST_F(SettingsRulesTest, ACommentChangeKeepsTheConnectedClientAndAPeerChangeDoesNot) {
    const int localPort = FreeTcpPort();
    StorePort([&](CVSPDataBasic& port) { TcpServerPort(port, "COM4", localPort); });
    ASSERT_TRUE(StartLive());
    Descriptor client = ConnectAsClient("COM4", localPort, 1);
    ASSERT_TRUE(client.IsOpen());

    const CommandResult comment = RunCommand({"set", "COM4", "--comment", "meter", "--baud-emulation"});
    ASSERT_EQ(comment.exitCode, 0) << comment.errors;
    CVSPDataBasic stored;
    ASSERT_TRUE(ReadStoredPort("COM4", stored));
    EXPECT_EQ(stored.PortComments, "meter");
    // The server would take a second client only after the first one left.
    Descriptor second = ConnectTo(localPort);
    EXPECT_TRUE(second.WaitClosed());
    EXPECT_FALSE(client.WaitClosed(1000)) << "a comment change dropped the client";

    const CommandResult moved = RunCommand({"set", "COM4", "--tcp-server", QString::number(FreeTcpPort())});
    ASSERT_EQ(moved.exitCode, 0) << moved.errors;
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(StopProgram(), 0);
}
