// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAttachedProgram.h"
#include "CPortListModel.h"
#include "LoopbackKit.h"
#include "WaitFor.h"
#include "WindowFixture.h"

#include <QAction>
#include <QFile>
#include <QFrame>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <grp.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Takes the real user and group of `nobody`, with no other group, for as long as it lives; the saved ids
// stay root's, so root comes back at the end.
class OutsiderIdentity {
public:
    static constexpr uid_t Nobody = 65534;

    OutsiderIdentity() : m_groups(::getgroups(0, nullptr)) {
        m_groups.resize(
            static_cast<std::size_t>(::getgroups(static_cast<int>(m_groups.size()), m_groups.data())));
        m_taken = ::setgroups(0, nullptr) == 0 && ::setresgid(Nobody, Nobody, 0) == 0 &&
                  ::setresuid(Nobody, Nobody, 0) == 0;
    }
    ~OutsiderIdentity() {
        if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 ||
            ::setgroups(m_groups.size(), m_groups.data()) != 0)
            std::abort();
    }
    OutsiderIdentity(const OutsiderIdentity&) = delete;
    OutsiderIdentity& operator=(const OutsiderIdentity&) = delete;

    bool Taken() const { return m_taken; }

private:
    std::vector<gid_t> m_groups;
    bool m_taken = false;
};

// A window of the user beside the system service: a real headless Tolvex of its own home whose admin
// group is root (the test's own), answering in the admin folder this process names in TOLVEX_ADMIN_DIR.
class SystemServiceTest : public WindowTest {
protected:
    SystemServiceTest() {
        fs::create_directories(gatewayHome.Path() / "run");
        fs::permissions(gatewayHome.Path() / "run", fs::perms::owner_all);
        setenv("TOLVEX_ADMIN_DIR", AdminFolder().c_str(), 1);
    }
    ~SystemServiceTest() override {
        if (gateway.state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(gateway.processId()), SIGTERM);
            gateway.waitForFinished(10000);
        }
        unsetenv("TOLVEX_ADMIN_DIR");
    }
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the admin group is root, and the outsider is another user";
    }

    fs::path AdminFolder() const { return user.Home() / "admin"; }

    bool StartGateway() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString home = QString::fromStdString(gatewayHome.Path().string());
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/config");
        environment.insert("XDG_RUNTIME_DIR", home + "/run");
        environment.insert("TOLVEX_ADMIN_GROUP", "root");
        environment.insert("TOLVEX_CREATE_BLOCK_NAME", QString::fromStdString(UniqueBlockName()));
        gateway.setProcessEnvironment(environment);
        gateway.setProcessChannelMode(QProcess::ForwardedChannels);
        gateway.start(TOLVEX_BINARY, {"--headless"});
        return gateway.waitForStarted(5000) &&
               WaitFor([] { return CAttachedProgram::AskInstance(ApiSocketTarget::System()).has_value(); },
                       20000);
    }

    // `tolvex --system` with the arguments: the command line on the gateway.
    static int OnGateway(QStringList arguments) {
        QProcess command;
        command.setProcessChannelMode(QProcess::ForwardedChannels);
        command.start(TOLVEX_BINARY, QStringList{"--system"} + arguments);
        return command.waitForFinished(20000) ? command.exitCode() : -1;
    }

    TemporaryDirectory gatewayHome;
    QProcess gateway;
};

TEST_F(SystemServiceTest, TheWindowOnTheSystemServiceShowsTheGatewaysPortsAndNeverOffersToRunThem) {
    ASSERT_TRUE(StartGateway());
    ASSERT_EQ(OnGateway({"add", "COM8", "--tcp-server", QStringLiteral("127.0.0.1:%1").arg(FreeTcpPort())}),
              0);

    CAttachedProgram program(ApiSocketTarget::System());
    program.Start();
    const CPortListModel& rows = program.Control().Rows();
    ASSERT_TRUE(WaitFor([&] { return rows.RowCount() == 1; }, 10000));
    EXPECT_EQ(rows.index(0, CPortListModel::PortColumn).data().toString(), "COM8");
    EXPECT_EQ(program.Control().RunBy(), CPortControl::Runner::Gateway);
    EXPECT_EQ(program.Control().RunnerPid(), gateway.processId());
    EXPECT_TRUE(program.Window().windowTitle().endsWith(
        QStringLiteral("attached to the system service (process %1)").arg(gateway.processId())))
        << program.Window().windowTitle().toStdString();

    // The gateway's ports are not the user's to run in the window.
    ::kill(static_cast<pid_t>(gateway.processId()), SIGKILL);
    ASSERT_TRUE(gateway.waitForFinished(10000));
    CMainWindow& window = program.Window();
    ASSERT_TRUE(WaitFor([&] { return window.GoneNotice().isVisible(); }, 10000));
    EXPECT_FALSE(
        WaitFor([&] { return window.RunHereButton().isVisible(); }, 2 * CMainWindow::RunHereOfferMs));
}

// File > Connect to the System Service starts this program with --system for a window of its own when the
// gateway answers the user, and otherwise says why not and starts nothing.
TEST_F(SystemServiceTest, TheFileMenuEntryOpensAWindowOnTheGatewayOrSaysWhyItCannot) {
    struct Case {
        const char* name;
        bool gatewayRuns;
        bool outsider;
        QString told; // part of the error shown; empty when the window is started
    };
    const Case cases[] = {
        {"a member, the gateway running", true, false, {}},
        {"the gateway not running", false, false, "The system service is not running"},
        {"a user outside the admin group", false, true, "is not a member of the group root"},
    };
    // Stands in for the program: says what it was started with.
    const fs::path program = user.Home() / "program";
    const fs::path started = user.Home() / "started";
    std::ofstream(program) << "#!/bin/sh\necho \"$*\" >" << started << "\n";
    fs::permissions(program, fs::perms::owner_all);
    // The outsider reaches the admin folder, not into it.
    fs::create_directories(AdminFolder());
    fs::permissions(AdminFolder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::permissions(user.Home(), fs::perms::others_exec, fs::perm_options::add);
    MakeWindow();
    window->SetProgramFile(QString::fromStdString(program.string()));

    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove(started);
        if (test.gatewayRuns) {
            ASSERT_TRUE(StartGateway());
        }
        BoxAnswerer answerer;
        {
            std::optional<OutsiderIdentity> outsider;
            if (test.outsider) {
                ASSERT_TRUE(outsider.emplace().Taken());
            }
            window->Action("connectSystem")->trigger();
        }
        if (test.told.isEmpty()) {
            EXPECT_TRUE(answerer.Boxes().empty()) << answerer.LastText().toStdString();
            ASSERT_TRUE(WaitFor([&] { return fs::exists(started) && fs::file_size(started) > 0; }, 10000));
            std::string arguments;
            std::getline(std::ifstream(started), arguments);
            EXPECT_EQ(arguments, "--system");
        } else {
            ASSERT_EQ(answerer.Boxes().size(), 1u);
            EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Critical);
            EXPECT_TRUE(answerer.LastText().contains(test.told)) << answerer.LastText().toStdString();
            EXPECT_FALSE(fs::exists(started));
        }
        if (gateway.state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(gateway.processId()), SIGTERM);
            ASSERT_TRUE(gateway.waitForFinished(10000));
        }
    }
}

// Started with --system by a user outside the admin group, the window says why it cannot open.
TEST_F(SystemServiceTest, TheSystemOptionTellsAUserOutsideTheAdminGroupWhy) {
    fs::create_directories(AdminFolder());
    fs::permissions(AdminFolder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // The other user must reach the program and its home, not the admin folder.
    fs::permissions(user.Home(), fs::perms::others_exec, fs::perm_options::add);
    QProcess program;
    program.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", TOLVEX_BINARY, "--system"});
    ASSERT_TRUE(program.waitForStarted(5000));
    std::string told;
    const bool said = WaitFor(
        [&] {
            told += program.readAllStandardError().toStdString();
            return told.find("is not a member of the group root") != std::string::npos;
        },
        10000);
    program.kill();
    program.waitForFinished(5000);
    EXPECT_TRUE(said) << told;
}

} // namespace
