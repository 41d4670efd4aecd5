// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackKit.h"
#include "UserEnvironment.h"

#include <QProcess>
#include <WaitFor.h>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>

namespace {

// The socket systemd gives a Type=notify service in NOTIFY_SOCKET, bound by the test; every datagram the
// program sends is kept as one text.
class NotifySocket {
public:
    explicit NotifySocket(const std::filesystem::path& path)
        : m_socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        m_bound = ::bind(m_socket.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    bool IsBound() const { return m_bound; }

    // Waits until a message received so far equals `message`.
    bool WaitForMessage(const std::string& message, int timeoutMs = 20000) {
        return WaitFor([&] { return Index(message) >= 0; }, timeoutMs);
    }
    // Where the message is among those received; -1 when it is not.
    int Index(const std::string& message) {
        Receive();
        for (std::size_t index = 0; index < m_messages.size(); ++index) {
            if (m_messages[index] == message)
                return static_cast<int>(index);
        }
        return -1;
    }
    int Count(const std::string& message) {
        Receive();
        return static_cast<int>(std::count(m_messages.begin(), m_messages.end(), message));
    }
    std::string All() {
        Receive();
        std::string all;
        for (const std::string& message : m_messages)
            all += message + "|";
        return all;
    }

private:
    void Receive() {
        char buffer[4096];
        ssize_t size;
        while ((size = ::recv(m_socket.Fd(), buffer, sizeof buffer, 0)) > 0)
            m_messages.emplace_back(buffer, static_cast<std::size_t>(size));
    }

    OwnedFd m_socket;
    bool m_bound = false;
    std::vector<std::string> m_messages;
};

class ServiceManagerLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(notify.IsBound());
        QProcess add;
        add.start(TOLVEX_BINARY, {"add", "COM5", "--tcp-server", QString("127.0.0.1:%1").arg(serverPort)});
        ASSERT_TRUE(add.waitForFinished(20000));
        ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    }
    void TearDown() override {
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    void StartUnderServiceManager() {
        setenv("NOTIFY_SOCKET", (user.Home() / "notify").c_str(), 1);
        setenv("WATCHDOG_USEC", "2000000", 1);
        program.start(TOLVEX_BINARY, {"--headless"});
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    UserEnvironment user;
    NotifySocket notify{user.Home() / "notify"};
    const int serverPort = FreeTcpPort();
    QProcess program;
};

TEST_F(ServiceManagerLinkTest, ReadyFollowsTheStoredPortsAndStatusFollowsTheirLinksAndApplications) {
    StartUnderServiceManager();

    ASSERT_TRUE(notify.WaitForMessage("READY=1")) << notify.All();
    // The stored port is made, listening, before the program says it is ready.
    const int firstStatus = notify.Index("STATUS=1 port, 0 links up, 0 applications");
    ASSERT_GE(firstStatus, 0) << notify.All();
    EXPECT_LT(firstStatus, notify.Index("READY=1"));
    EXPECT_TRUE(std::filesystem::exists(user.RuntimeFolder() / "tolvex" / "COM5"));

    const Descriptor peer = ConnectTo(serverPort);
    ASSERT_TRUE(notify.WaitForMessage("STATUS=1 port, 1 link up, 0 applications")) << notify.All();

    OwnedFd application(::open((user.RuntimeFolder() / "tolvex" / "COM5").c_str(), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(application.IsOpen());
    ASSERT_TRUE(notify.WaitForMessage("STATUS=1 port, 1 link up, 1 application")) << notify.All();
    application.Close();
    ASSERT_TRUE(WaitFor([&] { return notify.Count("STATUS=1 port, 1 link up, 0 applications") == 2; }, 20000))
        << notify.All();

    // Pings at half the period: with a period of 2 s, several within 10 s however loaded the machine.
    EXPECT_TRUE(WaitFor([&] { return notify.Count("WATCHDOG=1") >= 3; }, 10000)) << notify.All();

    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_GE(notify.Index("STOPPING=1"), 0) << notify.All();
}

} // namespace
