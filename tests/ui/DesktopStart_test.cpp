#include "../app/UserEnvironment.h"
#include "BoxAnswerer.h"
#include "CDesktopProgram.h"
#include "CInstanceLock.h"
#include "CSessionEndQuery.h"
#include "CStartSequence.h"
#include "CVSPDataEx.h"
#include "Paths.h"
#include "WindowFixture.h"

#include <QProcess>
#include <QTabWidget>
#include <WaitFor.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

void StoreOptionAndPort(uint32_t language) {
    CRegistryDatabase database(tolvex_paths::StoreDatabasePath());
    CRegistryStore store(database);
    store.WriteOption("LANGUAGE", language);
    store.WriteOption("TRAY", 0);
    CVSPDataBasic port;
    port.PortName = "COM8";
    port.VspMode = vsp_mode::TcpServer;
    port.LocalPort = 0;
    store.SavePort(port);
}

std::string ProgramLogText(const std::filesystem::path& folder) {
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with("[ TOLVEX ] ")) {
            std::ifstream in(entry.path(), std::ios::binary);
            text += std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return text;
}

} // namespace

TEST(DesktopStart, StoredLanguageChoosesTheTextsOfTheWholeWindow) {
    const struct {
        uint32_t option;
        const char* exitText;
        const char* createTab;
    } cases[] = {{1, "종료", "생성"}, {2, "Exit", "Create"}, {3, "退出", "创建"}};
    for (const auto& c : cases) {
        UserEnvironment user;
        StoreOptionAndPort(c.option);
        CStartSequence start;
        ASSERT_TRUE(start.Run());
        CDesktopProgram program(start);
        program.Start();
        CMainWindow& window = program.Window();
        EXPECT_EQ(window.Action("exit")->text(), QString::fromUtf8(c.exitText)) << c.option;
        EXPECT_EQ(window.SetupTabs().tabText(0), QString::fromUtf8(c.createTab)) << c.option;
        EXPECT_EQ(window.windowTitle(), "Tolvex 5.0A");
        bool ended = false;
        QObject connections; // ends the connections before the locals they write to
        QObject::connect(&window, &CMainWindow::Ended, &connections, [&] { ended = true; });
        program.RequestExit();
        ASSERT_TRUE(WaitFor([&] { return ended; }, 10000));
    }
}

TEST(DesktopStart, SecondInstanceIsRefusedWithABoxAndAnErrorExit) {
    UserEnvironment user;
    const CRuntimeFolder folder = CRuntimeFolder::Claim(tolvex_paths::RuntimeDirectory());
    CInstanceLock firstInstance;
    ASSERT_EQ(firstInstance.Acquire(folder, "Tolvex.lock"), CInstanceLock::Result::Acquired);
    CStartSequence start;
    ASSERT_FALSE(start.Run());
    BoxAnswerer answerer;
    EXPECT_NE(CDesktopProgram::RefuseSecondInstance(), 0);
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.Boxes()[0].text, "An Tolvex is already running.");
}

TEST_F(WindowTest, SessionEndIsRefusedWhileAnApplicationHoldsAPortOpen) {
    StorePort("COM5");
    StorePort("COM6");
    StartWindow();
    const int application = ::open(LinkPath("COM6").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(application, 0);
    ASSERT_TRUE(WaitFor([&] { return window->Engine().FindByPortName("COM6")->VspState == VSP_OPENED; }));
    CSessionEndQuery query(window->Engine(), programLog, *window, 1);
    BoxAnswerer answerer;
    EXPECT_FALSE(query.Query([] { return true; }));
    EXPECT_EQ(answerer.LastText(), "If a virtual port is in use, you can not quit the program.");
    EXPECT_TRUE(std::filesystem::exists(LinkPath("COM5")));
    ::close(application);
}

TEST_F(WindowTest, SessionEndWithNoPortOpenRemovesTheDevicesAndKeepsTheStore) {
    StorePort("COM5");
    StartWindow();
    CSessionEndQuery query(window->Engine(), programLog, *window, 1);
    EXPECT_TRUE(query.Query([] { return true; }));
    EXPECT_FALSE(std::filesystem::exists(LinkPath("COM5")));
    EXPECT_TRUE(PortKeyStored("COM5"));
    EXPECT_NE(ProgramLogText(user.LogFolder()).find("OnQueryEndSession"), std::string::npos);
}

TEST(DesktopProgram, SigtermEndsTheWindowedProgramAndRemovesItsPorts) {
    UserEnvironment user;
    StoreOptionAndPort(2);
    QProcess program;
    program.start(TOLVEX_BINARY, {});
    ASSERT_TRUE(program.waitForStarted(5000));
    const std::filesystem::path link = tolvex_paths::RuntimeDirectory() / "COM8";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(link); }, 10000))
        << program.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(link));
}

TEST(DesktopStart, AProgramLogThatCannotBeOpenedIsReportedOnceAndTheProgramRunsOn) {
    UserEnvironment user;
    StoreOptionAndPort(2);
    // A file where the log folder should be: the program log cannot be made.
    std::filesystem::create_directories(user.LogFolder().parent_path());
    std::ofstream(user.LogFolder()) << "in the way";
    CStartSequence start;
    ASSERT_TRUE(start.Run());
    CDesktopProgram program(start);
    BoxAnswerer answerer;
    program.Start();
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answerer.Boxes()[0].text.startsWith("[")) << answerer.Boxes()[0].text.toStdString();
    ASSERT_TRUE(WaitFor([&] { return program.Window().Engine().Rows().RowCount() == 1; }));
    bool ended = false;
    QObject connections; // ends the connection before the local it writes to
    QObject::connect(&program.Window(), &CMainWindow::Ended, &connections, [&] { ended = true; });
    program.RequestExit();
    ASSERT_TRUE(WaitFor([&] { return ended; }, 10000));
}
