// SPDX-License-Identifier: GPL-3.0-or-later
#include "CRegistryStore.h"
#include "CVSPDataBasic.h"
#include "UserEnvironment.h"

#include <QProcess>
#include <WaitFor.h>
#include <csignal>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program as a service for the programs of other users: ports in a folder of the service's choosing,
// given to a group. The group here is our own, which any user may give a device to.
class PortSharingTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(PortFolder());
        // The folder is set to mode 0750: the owner has full access and the group may list and
        // enter it. The program then makes its port devices inside it.
        std::filesystem::permissions(PortFolder(), std::filesystem::perms::owner_all |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::group_exec);
        // The name of our own group is passed as TOLVEX_PORT_GROUP, so the test needs no special
        // group.
        const group* own = getgrgid(getgid());
        ASSERT_NE(own, nullptr);
        m_groupName = own->gr_name;
    }

    void TearDown() override {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
    }

    // This saves a TCP client port straight into the store before the program starts, so the
    // program makes that port on its own at start.
    void StorePort(const std::string& name) {
        std::filesystem::create_directories(user.StoreFile().parent_path());
        CRegistryDatabase database(user.StoreFile());
        CRegistryStore store(database);
        CVSPDataBasic port;
        port.PortName = name;
        port.VspMode = PortMode::TcpClient;
        port.PeerName = "127.0.0.1";
        port.PeerPort = 9;
        store.SavePort(port);
    }

    // Both variables go only to the started program's environment, not to the test process.
    void Start(const std::string& runtimeFolder, const std::string& group) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TOLVEX_RUNTIME_DIR", QString::fromStdString(runtimeFolder));
        environment.insert("TOLVEX_PORT_GROUP", QString::fromStdString(group));
        m_program.setProcessEnvironment(environment);
        m_program.start(TOLVEX_BINARY, {"--headless"});
        ASSERT_TRUE(m_program.waitForStarted(5000));
    }

    std::filesystem::path PortFolder() const { return user.Home() / "service-run"; }

    UserEnvironment user;
    std::string m_groupName;
    QProcess m_program;
};

TEST_F(PortSharingTest, PortsLiveInTheNamedFolderAndBelongToTheGroup) {
    StorePort("COM3");

    Start(PortFolder().string(), m_groupName);

    const std::filesystem::path link = PortFolder() / "COM3";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(link); }, 10000))
        << m_program.readAllStandardError().toStdString();
    struct stat device {};
    ASSERT_EQ(stat(link.c_str(), &device), 0);
    EXPECT_EQ(device.st_gid, getgid());
    // stat follows the link to the device. Masking with 07777 keeps the permission, setuid, setgid
    // and sticky bits, and 0660 means read and write for the owner and the group only.
    EXPECT_EQ(device.st_mode & 07777, 0660u);
    // With TOLVEX_RUNTIME_DIR set, the port must not also appear in the default runtime folder.
    EXPECT_FALSE(std::filesystem::exists(user.RuntimeFolder() / "tolvex" / "COM3"));

    ASSERT_EQ(::kill(static_cast<pid_t>(m_program.processId()), SIGTERM), 0);
    ASSERT_TRUE(m_program.waitForFinished(10000));
    EXPECT_EQ(m_program.exitCode(), 0);
    // A normal end on SIGTERM removes the port's link from the folder.
    EXPECT_FALSE(std::filesystem::exists(link));
}

TEST_F(PortSharingTest, UnusableSettingStopsTheProgramBeforeItTouchesAnything) {
    struct Case {
        std::string runtimeFolder;
        std::string group;
        std::string told;
    };
    // Each case pairs one bad setting with the text that must appear on standard error. One case
    // has an unknown group, the other a relative runtime folder.
    for (const Case& c : {Case{PortFolder().string(), "no-such-group-tolvex", "no-such-group-tolvex"},
                          Case{"relative/run", m_groupName, "relative/run"}}) {
        Start(c.runtimeFolder, c.group);
        ASSERT_TRUE(m_program.waitForFinished(10000));
        EXPECT_NE(m_program.exitCode(), 0) << c.told;
        EXPECT_NE(m_program.readAllStandardError().toStdString().find(c.told), std::string::npos) << c.told;
        // With a bad setting the program must end before it makes any port or creates the store.
        EXPECT_TRUE(std::filesystem::is_empty(PortFolder())) << c.told;
        EXPECT_FALSE(std::filesystem::exists(user.StoreFile())) << c.told;
    }
}

} // namespace
