// SPDX-License-Identifier: GPL-3.0-or-later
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

// Writes the language option, TRAY as 0 and one TCP server port COM8 with local port 0 into the
// current user's store. Callers construct UserEnvironment first, so the store written is the
// test's own.
void StoreOptionAndPort(uint32_t language) {
    CRegistryDatabase database(tolvex_paths::StoreDatabasePath());
    CRegistryStore store(database);
    store.WriteOption("LANGUAGE", language);
    store.WriteOption("TRAY", 0);
    CVSPDataBasic port;
    port.PortName = "COM8";
    port.VspMode = PortMode::TcpServer;
    port.LocalPort = 0;
    store.SavePort(port);
}

// Concatenates every file in the folder whose name starts with the log prefix, in directory
// iteration order. The error_code form turns a folder that does not exist yet into empty text
// instead of an exception, which polling before the log appears relies on.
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

// Starts the windowed program on the stored port COM8; true once the port's link is there.
bool StartWindowedProgram(QProcess& program) {
    // Started with no arguments, so with its window. It counts as ready when COM8's link appears
    // in the runtime directory.
    program.start(TOLVEX_BINARY, {});
    return program.waitForStarted(5000) &&
           WaitFor([] { return std::filesystem::exists(tolvex_paths::RuntimeDirectory() / "COM8"); }, 10000);
}

// Asks the program to end as a signal does; true once its window has ended.
bool EndsOnRequest(CDesktopProgram& program) {
    // Sets the flag from the Ended signal, asks for exit, and then polls up to 10 s.
    bool ended = false;
    QObject connections; // ends the connection before the local it writes to
    QObject::connect(&program.Window(), &CMainWindow::Ended, &connections, [&] { ended = true; });
    program.RequestExit();
    return WaitFor([&] { return ended; }, 10000);
}

} // namespace

TEST(DesktopStart, StoredLanguageChoosesTheTextsOfTheWholeWindow) {
    const struct {
        uint32_t option;
        const char* exitText;
        const char* createTab;
    } cases[] = {{1, "종료", "생성"}, {2, "Exit", "Create"}, {3, "退出", "创建"}};
    for (const auto& c : cases) {
        // Each case gets a fresh user environment and store, so the language written by one case
        // cannot leak into the next.
        UserEnvironment user;
        StoreOptionAndPort(c.option);
        CStartSequence start;
        ASSERT_TRUE(start.Run());
        CDesktopProgram program(start);
        program.Start();
        CMainWindow& window = program.Window();
        EXPECT_EQ(window.Action("exit")->text(), QString::fromUtf8(c.exitText)) << c.option;
        EXPECT_EQ(window.SetupTabs().tabText(0), QString::fromUtf8(c.createTab)) << c.option;
        // The title stays the same whatever language is chosen.
        EXPECT_EQ(window.windowTitle(), "Tolvex 5.0A");
        // Each program ends before the loop moves on to the next case's environment.
        ASSERT_TRUE(EndsOnRequest(program));
    }
}

TEST(DesktopStart, SecondInstanceIsRefusedWithABoxAndAnErrorExit) {
    UserEnvironment user;
    // Claims the runtime folder and takes the lock as the first instance would, so the start
    // sequence's Run must fail.
    const CRuntimeFolder folder = CRuntimeFolder::Claim(tolvex_paths::RuntimeDirectory());
    CInstanceLock firstInstance;
    ASSERT_EQ(firstInstance.Acquire(folder, "Tolvex.lock"), CInstanceLock::Result::Acquired);
    CStartSequence start;
    ASSERT_FALSE(start.Run());
    BoxAnswerer answerer;
    // Refusing returns a non-zero code and shows exactly one critical box with the refusal text.
    EXPECT_NE(CDesktopProgram::RefuseSecondInstance(folder), 0);
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.Boxes()[0].text, "An Tolvex is already running.");
}

TEST_F(WindowTest, SessionEndIsRefusedWhileAnApplicationHoldsAPortOpen) {
    StorePort("COM5");
    StorePort("COM6");
    StartWindow();
    // Opens COM6's link from the application side with O_NOCTTY. The port must reach VSP_OPENED
    // before the query is asked.
    const int application = ::open(LinkPath("COM6").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(application, 0);
    ASSERT_TRUE(WaitFor([&] { return engine->FindByPortName("COM6")->VspState() == VSP_OPENED; }));
    CSessionEndQuery query(*engine, programLog, *window, 1);
    BoxAnswerer answerer;
    // The query is refused while a port is open, and COM5's link stays in place.
    EXPECT_FALSE(query.Query([] { return true; }));
    EXPECT_EQ(answerer.LastText(), "If a virtual port is in use, you can not quit the program.");
    EXPECT_TRUE(std::filesystem::exists(LinkPath("COM5")));
    ::close(application);
}

TEST_F(WindowTest, SessionEndWithNoPortOpenRemovesTheDevicesAndKeepsTheStore) {
    StorePort("COM5");
    StartWindow();
    CSessionEndQuery query(*engine, programLog, *window, 1);
    // With no port open, the query succeeds and removes the link, but the port's key stays in the
    // store. The program log records the query.
    EXPECT_TRUE(query.Query([] { return true; }));
    EXPECT_FALSE(std::filesystem::exists(LinkPath("COM5")));
    EXPECT_TRUE(PortKeyStored("COM5"));
    EXPECT_NE(ProgramLogText(user.LogFolder()).find("OnQueryEndSession"), std::string::npos);
}

TEST(DesktopProgram, SigtermEndsTheWindowedProgramAndRemovesItsPorts) {
    UserEnvironment user;
    StoreOptionAndPort(2);
    QProcess program;
    ASSERT_TRUE(StartWindowedProgram(program)) << program.readAllStandardError().toStdString();
    const std::filesystem::path link = tolvex_paths::RuntimeDirectory() / "COM8";
    // SIGTERM must give a normal exit with code 0 and remove the port's link.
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
    // Exactly one warning box is shown, and the program still loads its single port and ends on
    // request.
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answerer.Boxes()[0].text.startsWith("[")) << answerer.Boxes()[0].text.toStdString();
    ASSERT_TRUE(WaitFor([&] { return program.Window().Control().Rows().RowCount() == 1; }));
    ASSERT_TRUE(EndsOnRequest(program));
}

TEST(DesktopProgram, AShowRequestOnTheControlSocketBringsTheWindowToTheFront) {
    UserEnvironment user;
    StoreOptionAndPort(2);
    CStartSequence start;
    ASSERT_TRUE(start.Run());
    CDesktopProgram program(start);
    program.Start();
    CMainWindow& window = program.Window();
    ASSERT_TRUE(WaitFor([&] { return window.Control().Rows().RowCount() == 1; }));
    // The client is built from the user's home and sends to control.sock in the folder claimed by
    // the start sequence.
    ControlClient client(user.Home());
    const std::filesystem::path server = start.RuntimeFolder().Path() / "control.sock";
    window.hide(); // as in the tray
    // The same request first shows a hidden window and then restores a minimized one. The log line
    // ends in CRLF.
    ASSERT_TRUE(client.Send(server, 9930));
    EXPECT_TRUE(WaitFor([&] { return window.isVisible(); }));
    window.showMinimized();
    ASSERT_TRUE(client.Send(server, 9930));
    EXPECT_TRUE(WaitFor([&] { return !window.isMinimized(); }));
    EXPECT_NE(ProgramLogText(user.LogFolder()).find("Another start asks for the window.\r\n"),
              std::string::npos);
    ASSERT_TRUE(EndsOnRequest(program));
}

TEST(DesktopProgram, ASecondStartBringsTheFirstWindowForwardAndEndsAtOnceOnASignal) {
    UserEnvironment user;
    StoreOptionAndPort(2);
    QProcess first;
    ASSERT_TRUE(StartWindowedProgram(first)) << first.readAllStandardError().toStdString();
    const std::string asked = "Another start asks for the window.\r\n";
    // Counts the starts so far, because each second start adds one more request line to the shared
    // log.
    std::size_t requests = 0;
    for (int signalNumber : {SIGTERM, SIGINT}) {
        QProcess second;
        second.start(TOLVEX_BINARY, {});
        ASSERT_TRUE(second.waitForStarted(5000));
        ++requests;
        // The request comes before the box, which then waits for a click that never comes.
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::string log = ProgramLogText(user.LogFolder());
                std::size_t count = 0;
                // Searching again from at + 1 counts every occurrence, including adjacent ones.
                for (std::size_t at = log.find(asked); at != std::string::npos; at = log.find(asked, at + 1))
                    ++count;
                return count == requests;
            },
            10000));
        ASSERT_EQ(::kill(static_cast<pid_t>(second.processId()), signalNumber), 0);
        ASSERT_TRUE(second.waitForFinished(10000)) << signalNumber;
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        // A second start killed by either signal still exits normally with code 1.
        EXPECT_EQ(second.exitCode(), 1);
        // Said once: the box does not say it again.
        const std::string told = second.readAllStandardError().toStdString();
        const std::string refusal = "An Tolvex is already running.\n";
        EXPECT_NE(told.find(refusal), std::string::npos) << told;
        // A second search beyond the first match must find nothing, so the refusal is printed
        // exactly once.
        EXPECT_EQ(told.find(refusal, told.find(refusal) + 1), std::string::npos) << told;
    }
    // The first program survives both refused starts and then ends with code 0 on SIGTERM.
    EXPECT_EQ(first.state(), QProcess::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGTERM), 0);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST(DesktopProgram, TheWindowTellsOnStandardErrorWhatTheHeadlessProgramTells) {
    UserEnvironment user;
    StoreOptionAndPort(2);
    QProcess program;
    ASSERT_TRUE(StartWindowedProgram(program)) << program.readAllStandardError().toStdString();
    std::string told;
    // readAllStandardError drains the buffer on each call, so the text is gathered here and every
    // later search sees all of it.
    const auto toldSoFar = [&] {
        told += program.readAllStandardError().toStdString();
        return told;
    };
    const std::string link = (tolvex_paths::RuntimeDirectory() / "COM8").string();
    EXPECT_TRUE(
        WaitFor([&] { return toldSoFar().find("COM8: port " + link + "\n") != std::string::npos; }, 10000))
        << told;
    EXPECT_TRUE(
        WaitFor([&] { return toldSoFar().find("COM8 <- :0: listening\n") != std::string::npos; }, 10000))
        << told;
    // A creation request of an empty block is refused in a box, and on standard error: a TCP client without
    // a host, or, while the ports are still being loaded, the job in progress.
    ControlClient client(user.Home());
    // Either refusal text is accepted, depending on whether the ports were still loading when the
    // request came.
    ASSERT_TRUE(client.Send(tolvex_paths::RuntimeDirectory() / "control.sock", 9912));
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string& text = toldSoFar();
            return text.find("Please enter host IP address/name.\n") != std::string::npos ||
                   text.find("There is a job in progress.\n") != std::string::npos;
        },
        10000))
        << told;
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    // SIGTERM ends the program with code 0, and the removal is reported on standard error.
    EXPECT_NE(toldSoFar().find("COM8: port removed\n"), std::string::npos) << told;
}
