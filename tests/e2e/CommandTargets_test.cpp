// SPDX-License-Identifier: GPL-3.0-or-later
// Whom the command line talks to: only the Tolvex the user chose, and only once its folder and the process
// serving its socket are the ones that Tolvex would have.

#include "ApiClient.h"
#include "HeadlessProgram.h"

#include <QJsonArray>

#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uid_t NobodyUid = 65534;

// A socket that a stranger serves: it listens as `uid` and keeps whatever a client sends, which the test
// reads back through a pipe once the child has ended.
class StrangersSocket {
public:
    StrangersSocket(const std::string& path, uid_t uid) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(pipeFds[0]);
            // The credentials a client sees are those of the process that called listen().
            if (::setgid(uid) != 0 || ::setuid(uid) != 0 || ::listen(fd, 4) != 0)
                ::_exit(1);
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 15000) > 0) {
                const int client = ::accept(fd, nullptr, nullptr);
                char buffer[4096];
                pollfd incoming{client, POLLIN, 0};
                while (::poll(&incoming, 1, 2000) > 0) {
                    const ssize_t count = ::read(client, buffer, sizeof buffer);
                    if (count <= 0)
                        break;
                    [[maybe_unused]] const ssize_t passed =
                        ::write(pipeFds[1], buffer, static_cast<std::size_t>(count));
                }
            }
            ::_exit(0);
        }
        ::close(fd);
        ::close(pipeFds[1]);
        m_received = pipeFds[0];
    }
    ~StrangersSocket() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_received >= 0)
            ::close(m_received);
    }
    bool IsListening() const { return m_child > 0; }
    // What reached the stranger; call once the client has ended. A stranger that was connected to reads to
    // the end and exits at once; one that was not is waiting still.
    std::string Received() {
        if (!WaitFor([&] { return ::waitpid(m_child, nullptr, WNOHANG) == m_child; }, 3000)) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        m_child = -1;
        std::string bytes;
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(m_received, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(count));
        return bytes;
    }

private:
    pid_t m_child = -1;
    int m_received = -1;
};

} // namespace

class CommandTargetTest : public HeadlessTest {
protected:
    // Runs tolvex with the test's environment changed by `change`.
    CommandResult RunWith(const QStringList& arguments,
                          const std::function<void(QProcessEnvironment&)>& change) {
        QProcessEnvironment environment = ProgramEnvironment();
        change(environment);
        return RunCommandIn(environment, arguments);
    }
    std::string Path(const char* name) const { return m_home.path().toStdString() + "/" + name; }
};

// A stranger who made the runtime folder (as with XDG_RUNTIME_DIR unset, in /tmp), or who serves the
// socket in a folder of ours, is sent nothing: not the host or comment of an `add`, not a backup.
TEST_F(CommandTargetTest, AFolderOrServerOfAnotherUserIsSentNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string folder = RuntimeFolder();
    const QStringList add{"add", "COM5", "--tcp-client", "192.0.2.7:4000", "--comment", "secret-plant"};

    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), NobodyUid, NobodyUid), 0);
    {
        StrangersSocket stranger(folder + "/api.sock", NobodyUid);
        ASSERT_TRUE(stranger.IsListening());
        const CommandResult result = RunCommand(add);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.errors.find("belongs to another user (uid 65534)"), std::string::npos)
            << result.errors;
        EXPECT_EQ(stranger.Received(), "");
        const CommandResult backup = RunCommand({"backup", QString::fromStdString(Path("ports.vsp"))});
        EXPECT_EQ(backup.exitCode, 1);
        EXPECT_EQ(backup.errors.find("Backup written"), std::string::npos) << backup.errors;
    }
    EXPECT_EQ(CountStoredPorts(), 0);

    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    StrangersSocket stranger(folder + "/api.sock", NobodyUid);
    ASSERT_TRUE(stranger.IsListening());
    const CommandResult result = RunCommand(add);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find("is served by another user (uid 65534"), std::string::npos) << result.errors;
    EXPECT_EQ(stranger.Received(), "");
    EXPECT_EQ(CountStoredPorts(), 0);
}

// A target named by TOLVEX_API_SOCKET or --system that cannot be reached is an error with the reason; the
// user's own store is never changed instead.
TEST_F(CommandTargetTest, AChosenTargetThatCannotBeReachedIsAnErrorNotAFallBack) {
    const std::string gatewayFolder = Path("gateway");
    fs::create_directories(gatewayFolder);
    fs::permissions(gatewayFolder, fs::perms::owner_all);
    struct Case {
        const char* what;
        QStringList arguments;
        std::function<void(QProcessEnvironment&)> change;
        const char* reason;
    };
    const QStringList add{"add", "COM5", "--tcp-server", "127.0.0.1:40999"};
    const Case cases[] = {
        {"TOLVEX_API_SOCKET with nobody listening", add,
         [&](QProcessEnvironment& environment) {
             environment.insert("TOLVEX_API_SOCKET", QString::fromStdString(gatewayFolder + "/api.sock"));
         },
         "No Tolvex answers at the Tolvex of TOLVEX_API_SOCKET"},
        {"--system with the gateway down", QStringList{"--system"} + add,
         [&](QProcessEnvironment& environment) {
             environment.insert("TOLVEX_ADMIN_DIR", QString::fromStdString(gatewayFolder));
         },
         "No Tolvex answers at the system gateway"},
        {"--system after the command", add + QStringList{"--system"},
         [&](QProcessEnvironment& environment) {
             environment.insert("TOLVEX_ADMIN_DIR", QString::fromStdString(Path("no-such-folder")));
         },
         "its folder does not exist"},
        {"list with --system", QStringList{"--system", "list"},
         [&](QProcessEnvironment& environment) {
             environment.insert("TOLVEX_ADMIN_DIR", QString::fromStdString(gatewayFolder));
         },
         "No other Tolvex and no store was used instead."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const CommandResult result = RunWith(test.arguments, test.change);
        EXPECT_EQ(result.exitCode, 1) << result.errors;
        EXPECT_NE(result.errors.find(test.reason), std::string::npos) << result.errors;
        EXPECT_EQ(CountStoredPorts(), 0);
    }
    const CommandResult both = RunCommand({"--system", "--user", "list"});
    EXPECT_EQ(both.exitCode, 2);
}

// With the user's own Tolvex not running, a change goes to the user's store even when a gateway runs; with
// --system it goes to the gateway, and standard error says so.
TEST_F(CommandTargetTest, ChangesGoToTheOwnStoreByDefaultAndToTheGatewayOnlyWithSystem) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a gateway whose admin group the test is in";
    QTemporaryDir gatewayHome;
    ASSERT_TRUE(gatewayHome.isValid());
    fs::create_directories(gatewayHome.path().toStdString() + "/runtime");
    fs::permissions(gatewayHome.path().toStdString() + "/runtime", fs::perms::owner_all);
    const std::string gatewayFolder = Path("admin");
    const auto gatewayOnly = [&](QProcessEnvironment& environment) {
        environment.insert("TOLVEX_ADMIN_DIR", QString::fromStdString(gatewayFolder));
    };
    QProcess gateway;
    QProcessEnvironment environment = ProgramEnvironment();
    environment.insert("HOME", gatewayHome.path());
    environment.insert("XDG_CONFIG_HOME", gatewayHome.path() + "/config");
    environment.insert("XDG_RUNTIME_DIR", gatewayHome.path() + "/runtime");
    environment.insert("TOLVEX_ADMIN_GROUP", "root");
    gatewayOnly(environment);
    gateway.setProcessEnvironment(environment);
    gateway.setProcessChannelMode(QProcess::ForwardedChannels);
    gateway.start(TOLVEX_BINARY, {"--headless"});
    ASSERT_TRUE(gateway.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(gatewayFolder + "/api.sock"); }, 20000));

    const CommandResult own = RunWith({"add", "COM5", "--tcp-server", "127.0.0.1:40998"}, gatewayOnly);
    EXPECT_EQ(own.exitCode, 0) << own.errors;
    EXPECT_NE(own.errors.find("saved in the store"), std::string::npos) << own.errors;
    EXPECT_EQ(CountStoredPorts(), 1);

    const CommandResult system =
        RunWith({"--system", "add", "COM6", "--tcp-server", "127.0.0.1:40997"}, gatewayOnly);
    EXPECT_EQ(system.exitCode, 0) << system.errors;
    EXPECT_NE(system.errors.find("Changed on the system gateway (" + gatewayFolder + "/api.sock)."),
              std::string::npos)
        << system.errors;
    EXPECT_EQ(CountStoredPorts(), 1);
    ApiClient api(gatewayFolder + "/api.sock");
    const QJsonArray ports = api.Call(QJsonObject{{"command", "list"}}).value("ports").toArray();
    ASSERT_EQ(ports.size(), 1);
    EXPECT_EQ(ports.first().toObject().value("name"), "COM6");

    ::kill(static_cast<pid_t>(gateway.processId()), SIGTERM);
    EXPECT_TRUE(gateway.waitForFinished(20000));
}

// An admin folder that others may write to stops the program with an error that names it.
TEST_F(CommandTargetTest, AnAdminFolderThatCannotBeUsedStopsTheProgram) {
    const std::string adminFolder = Path("admin");
    fs::create_directories(adminFolder);
    fs::permissions(adminFolder, fs::perms::all);
    qputenv("TOLVEX_ADMIN_GROUP", "root");
    qputenv("TOLVEX_ADMIN_DIR", QByteArray::fromStdString(adminFolder));
    const bool started = StartProgram();
    qunsetenv("TOLVEX_ADMIN_GROUP");
    qunsetenv("TOLVEX_ADMIN_DIR");
    ASSERT_TRUE(started);
    EXPECT_EQ(ExitCode(), 1);
    const std::string errors = ErrorOutput();
    EXPECT_NE(errors.find("The admin folder (TOLVEX_ADMIN_DIR) \"" + adminFolder + "\" cannot be used"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("runtime folder"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(adminFolder + "/api.sock"));
}
