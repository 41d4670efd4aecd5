// SPDX-License-Identifier: GPL-3.0-or-later
#include "CServiceManagerLink.h"
#include "LoopbackKit.h"
#include "NotifySocket.h"
#include "UserEnvironment.h"

#include <QProcess>
#include <WaitFor.h>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

class ServiceManagerLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(notify.IsBound());
        QProcess add;
        // The port is saved by the add command before the program runs, so the program makes it at
        // start as a TCP server on a free port.
        add.start(TOLVEX_BINARY, {"add", "COM5", "--tcp-server", QString("127.0.0.1:%1").arg(serverPort)});
        ASSERT_TRUE(add.waitForFinished(20000));
        ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    }
    void TearDown() override {
        // setenv changed the test process's own environment, which the started program inherits.
        // These two lines undo that so later tests run without a service manager.
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    void StartUnderServiceManager() {
        setenv("NOTIFY_SOCKET", (user.Home() / "notify").c_str(), 1);
        // The value is in microseconds: 2,000,000 µs is a watchdog period of 2 s.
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
    // The first status message has to come before READY=1. That shows the port was made before
    // readiness was reported.
    EXPECT_LT(firstStatus, notify.Index("READY=1"));
    EXPECT_TRUE(std::filesystem::exists(user.RuntimeFolder() / "tolvex" / "COM5"));

    const Descriptor peer = ConnectTo(serverPort);
    ASSERT_TRUE(notify.WaitForMessage("STATUS=1 port, 1 link up, 0 applications")) << notify.All();

    // Opening the device counts as one application. O_NOCTTY keeps the device from becoming the
    // test's controlling terminal.
    OwnedFd application(::open((user.RuntimeFolder() / "tolvex" / "COM5").c_str(), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(application.IsOpen());
    ASSERT_TRUE(notify.WaitForMessage("STATUS=1 port, 1 link up, 1 application")) << notify.All();
    application.Close();
    // This message has to appear twice: once before the application opened the device and once
    // after it closed it.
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

// systemd allows watchdog periods far beyond what a timer counts; the pings must go on for those too.
TEST(ServiceManagerLinkWatchdog, PingsAtHalfThePeriodAndNeverStopForALongOne) {
    // Half of 2,000,000 µs is 1,000,000 µs, which is 1000 ms.
    EXPECT_EQ(CServiceManagerLink::WatchdogPingMs(2'000'000), 1000);
    // A period of 1 µs would give 0 ms, but the result is at least 1 ms, so the pings never stop.
    EXPECT_EQ(CServiceManagerLink::WatchdogPingMs(1), 1);
    // 4,294,968,000,000 µs is 4,294,968,000 ms, just above 2^32 ms. Half of it, 2,147,484,000 ms,
    // is already beyond the largest int, 2,147,483,647, so the result has to be limited.
    for (const std::uint64_t periodUs : {4'294'968'000'000ull, 5'000'000'000'000ull, ~0ull}) {
        const int pingMs = CServiceManagerLink::WatchdogPingMs(periodUs);
        EXPECT_GT(pingMs, 0) << periodUs;
        // A ping may never come later than half the period, even after the result has been
        // limited.
        EXPECT_LE(static_cast<std::uint64_t>(pingMs) * 1000, periodUs / 2) << periodUs;
    }
}
