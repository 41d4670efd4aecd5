// SPDX-License-Identifier: GPL-3.0-or-later
// The files of the bulk jobs over api.sock, passed as descriptors or named by path, and the replies a
// client is owed: long ones, and those of a client that has sent all it will send.

#include "ApiClient.h"
#include "CApiServer.h"
#include "HeadlessProgram.h"
#include "PassedDescriptors.h"

#include <QJsonArray>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

QString ErrorCode(const QJsonObject& reply) {
    return reply.value("error").toObject().value("code").toString();
}

QString ErrorMessage(const QJsonObject& reply) {
    return reply.value("error").toObject().value("message").toString();
}

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::string Head(const std::string& path, std::size_t count) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

// One request with an open file passed beside it, and its reply.
QJsonObject CallPassing(ApiClient& client, const QJsonObject& request, int file) {
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    if (SendWithDescriptor(client.Fd(), line.constData(), static_cast<std::size_t>(line.size()), file) !=
        line.size())
        return {};
    const std::optional<std::string> reply = client.ReadLine();
    return reply ? QJsonDocument::fromJson(QByteArray::fromStdString(*reply)).object() : QJsonObject{};
}

} // namespace

class ApiFilesTest : public HeadlessTest {
protected:
    std::string ApiSocketPath() const { return PortDirectory() + "/api.sock"; }
    std::string Path(const char* name) const { return m_home.path().toStdString() + "/" + name; }
    bool StartAndConnect(std::unique_ptr<ApiClient>& client) {
        if (!StartProgram() || !WaitUntilReady() ||
            !WaitFor([&] { return fs::exists(ApiSocketPath()); }, 30000))
            return false;
        client = std::make_unique<ApiClient>(ApiSocketPath());
        return client->IsOpen();
    }
    QJsonObject AddServer(ApiClient& api, const QString& name, const QString& comment = {}) {
        return api.Call(QJsonObject{{"command", "add"},
                                    {"port", QJsonObject{{"name", name},
                                                         {"mode", "tcp_server"},
                                                         {"local_port", FreeTcpPort()},
                                                         {"comment", comment}}}});
    }
};

// A path names no file of the program's own (its sockets, its store) and nothing but a regular file; a
// passed file is written as it was opened, and only when it was opened for what the job does.
TEST_F(ApiFilesTest, TheProgramsOwnFilesAreNeverReplacedAndPassedFilesAreUsedAsOpened) {
    std::unique_ptr<ApiClient> api;
    ASSERT_TRUE(StartAndConnect(api));
    ASSERT_EQ(AddServer(*api, "COM1").value("ok"), true);

    for (const std::string& own : {ApiSocketPath(), StoreFile(), PortDirectory() + "/.COM1.lines",
                                   PortDirectory() + "/elsewhere.vsp"}) {
        SCOPED_TRACE(own);
        const QJsonObject reply =
            api->Call(QJsonObject{{"command", "backup"}, {"path", QString::fromStdString(own)}});
        EXPECT_EQ(ErrorCode(reply), "refused");
    }
    EXPECT_EQ(Head(StoreFile(), 15), "SQLite format 3");
    EXPECT_FALSE(fs::exists(PortDirectory() + "/elsewhere.vsp"));
    ApiClient again(ApiSocketPath());
    EXPECT_EQ(again.Call(QJsonObject{{"command", "list"}}).value("ok"), true);

    const std::string backup = Path("passed.vsp");
    const int writable = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(writable, 0);
    EXPECT_EQ(CallPassing(*api, {{"command", "backup"}, {"descriptor", true}}, writable).value("ok"), true);
    ::close(writable);
    EXPECT_GT(fs::file_size(backup), 10u);

    struct Case {
        const char* what;
        QJsonObject request;
        int (*open)(const std::string& backup);
        const char* message;
    };
    const Case cases[] = {
        {"a backup into a file open for reading",
         {{"command", "backup"}, {"descriptor", true}},
         [](const std::string& file) { return ::open(file.c_str(), O_RDONLY | O_CLOEXEC); },
         "The file passed is not open for writing."},
        {"a restore from a file open for writing only",
         {{"command", "restore"}, {"descriptor", true}},
         [](const std::string& file) { return ::open(file.c_str(), O_WRONLY | O_CLOEXEC); },
         "The file passed is not open for reading."},
        {"a restore from a pipe",
         {{"command", "restore"}, {"descriptor", true}},
         [](const std::string&) {
             int ends[2];
             if (::pipe2(ends, O_CLOEXEC) != 0)
                 return -1;
             ::close(ends[1]);
             return ends[0];
         },
         "The file passed is not a regular file."},
        {"a request that is refused before it takes its file",
         {{"command", "restore"}, {"descriptor", true}, {"bogus", 1}},
         [](const std::string& file) { return ::open(file.c_str(), O_RDONLY | O_CLOEXEC); },
         "Unknown field \"bogus\"."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const int file = test.open(backup);
        ASSERT_GE(file, 0);
        EXPECT_EQ(ErrorMessage(CallPassing(*api, test.request, file)), test.message);
        ::close(file);
    }
    // Nothing passed before is kept for a later request.
    EXPECT_EQ(ErrorMessage(api->Call(QJsonObject{{"command", "restore"}, {"descriptor", true}})),
              "No file was passed with the request.");

    const std::string script = Path("one.ini");
    std::ofstream(script) << "[COM7]\nNetwork=1\nLocalPort=" << FreeTcpPort() << "\n";
    const int readable = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(CallPassing(*api, {{"command", "script"}, {"descriptor", true}}, readable).value("ok"), true);
    ::close(readable);
    EXPECT_EQ(StopProgram(), 0);
}

// The command line opens the files itself, in its own folder; backups are the user's alone (0600), and the
// store is never written over, with or without a running Tolvex.
TEST_F(ApiFilesTest, TheCommandLinePassesItsOwnFilesAndNeverWritesOverTheStore) {
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "a running Tolvex" : "the store");
        std::unique_ptr<ApiClient> api;
        if (live) {
            ASSERT_TRUE(StartAndConnect(api));
        }
        ASSERT_EQ(RunCommand({"add", "COM2", "--tcp-server", QString::number(FreeTcpPort())}).exitCode, 0);
        const CommandResult written = RunCommand({"backup", "relative"});
        EXPECT_EQ(written.exitCode, 0) << written.errors;
        EXPECT_EQ(ModeOf(Path("relative.vsp")), 0600u);
        const CommandResult restored = RunCommand({"restore", "relative.vsp", "--replace"});
        EXPECT_EQ(restored.exitCode, 0) << restored.errors;

        const CommandResult overStore = RunCommand({"backup", QString::fromStdString(StoreFile())});
        EXPECT_EQ(overStore.exitCode, 1);
        EXPECT_NE(overStore.errors.find("never writes over"), std::string::npos) << overStore.errors;
        EXPECT_EQ(Head(StoreFile(), 15), "SQLite format 3");
        EXPECT_EQ(RunCommand({"delete", "COM2"}).exitCode, 0);
        fs::remove(Path("relative.vsp"));
        if (live) {
            EXPECT_EQ(StopProgram(), 0);
        }
    }
}

// A reply longer than the queue's limit is sent whole; a client that shut down its sending side after its
// request still gets the reply; a request naming "command" twice is refused.
TEST_F(ApiFilesTest, LongRepliesHalfClosedClientsAndRepeatedKeys) {
    // Enough ports with the longest comments to take a list past the queue's limit; their peer refuses,
    // and the longest period keeps them from trying again while the test runs.
    constexpr int PortCount = 800;
    const int refusing = FreeTcpPort();
    const std::string comment(1024, 'c');
    StorePorts(PortCount, [&](CVSPDataBasic& port, int number) {
        TcpClientPort(port, "COM" + std::to_string(number), refusing);
        port.PortComments = comment;
    });
    SetSupervisionPeriod(60000);
    std::unique_ptr<ApiClient> api;
    ASSERT_TRUE(StartAndConnect(api));
    const QJsonObject listed = api->Call(QJsonObject{{"command", "list"}});
    EXPECT_EQ(listed.value("ports").toArray().size(), PortCount);
    const CommandResult list = RunCommand({"list", "--json"});
    EXPECT_EQ(list.exitCode, 0) << list.errors;
    EXPECT_GT(list.output.size(), CApiServer::MaxQueuedBytes);

    ApiClient leaving(ApiSocketPath());
    ASSERT_TRUE(leaving.SendLine(R"({"command":"delete","names":["COM800"]})"));
    ASSERT_EQ(::shutdown(leaving.Fd(), SHUT_WR), 0);
    const std::optional<std::string> reply = leaving.ReadLine();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(*reply)).object().value("ok"), true);
    EXPECT_FALSE(leaving.ReadLine(2000).has_value());

    for (const char* request : {R"({"command":"list","command":"delete","names":["COM1"]})",
                                R"({"command":"set","name":"COM1","port":{"comment":"a","comment":"b"}})",
                                R"({"command":"list","comm\u0061nd":"list"})"}) {
        SCOPED_TRACE(request);
        ASSERT_TRUE(api->SendLine(request));
        const std::optional<std::string> refused = api->ReadLine();
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(ErrorCode(QJsonDocument::fromJson(QByteArray::fromStdString(*refused)).object()),
                  "bad_request");
    }
    EXPECT_EQ(api->Call(QJsonObject{{"command", "list"}}).value("ports").toArray().size(), PortCount - 1);
    EXPECT_EQ(StopProgram(), 0);
}
