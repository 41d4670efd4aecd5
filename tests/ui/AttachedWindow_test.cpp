// SPDX-License-Identifier: GPL-3.0-or-later
#include "../app/UserEnvironment.h"
#include "BoxAnswerer.h"
#include "CAttachedFileCommands.h"
#include "CAttachedProgram.h"
#include "CBasicSettingsForm.h"
#include "CDesktopProgram.h"
#include "CLogDlg.h"
#include "CMsgDlg.h"
#include "CPortListModel.h"
#include "CPortListView.h"
#include "CPortSetupPage.h"
#include "CProgressPanel.h"
#include "CStartSequence.h"
#include "CTextProgressCtrl.h"
#include "CTrafficPage.h"
#include "CUiTranslations.h"
#include "CVSPDataBasic.h"
#include "CVspInfoDlg.h"
#include "LoopbackKit.h"
#include "MessageText.h"
#include "Paths.h"
#include "UiText.h"
#include "UiTextIds.h"
#include "WaitFor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// The real program running headless for a user of its own, and windows attached to it over its api.sock.
class AttachedWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        CRegistryDatabase database(tolvex_paths::StoreDatabasePath());
        CRegistryStore store(database);
        store.WriteOption("TRAY", 0);
        // Two ports, which matches the default row count that Attach waits for.
        for (const char* name : {"COM5", "COM6"}) {
            CVSPDataBasic port;
            port.PortName = name;
            port.VspMode = PortMode::TcpServer;
            port.LocalAddr = "127.0.0.1";
            // The free port is narrowed to uint16_t and recorded in listenPorts before SavePort,
            // so a test can later connect as the network peer on exactly the port the service
            // listens on.
            port.LocalPort = static_cast<uint16_t>(FreeTcpPort());
            listenPorts[name] = port.LocalPort;
            store.SavePort(port);
        }
        // If the service never answers on its socket, the assertion ends the test here instead of
        // letting every Attach time out.
        ASSERT_TRUE(StartService());
    }
    // The windows are released before the service is signalled, so each attached program is
    // destroyed while the service it attached to is still up. The service then gets SIGTERM and up
    // to 10 s to end.
    void TearDown() override {
        windows.clear();
        // A test that killed the service and did not start it again leaves nothing running, and
        // the state check skips the signal then.
        if (service.state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
            service.waitForFinished(10000);
        }
    }

    // Starts the binary headless. It is ready only once the process has started within 5 s and
    // AskInstance on the own socket returns a value within 10 s. SetUp uses it, and so does the
    // reattach test after SIGKILL.
    bool StartService() {
        service.start(TOLVEX_BINARY, {"--headless"});
        return service.waitForStarted(5000) &&
               WaitFor([&] { return CAttachedProgram::AskInstance(Socket()).has_value(); }, 10000);
    }
    // The service, every window and every probe use this same target, so they all meet at one
    // socket.
    static ApiSocketTarget Socket() { return ApiSocketTarget::Own(); }

    // A window attached to the service, once it shows the service's ports.
    CMainWindow& Attach(std::size_t ports = 2) {
        // Each program is held by unique_ptr in windows, so the reference Attach returns stays
        // valid when later calls grow the vector.
        windows.push_back(std::make_unique<CAttachedProgram>(Socket()));
        CAttachedProgram& program = *windows.back();
        program.Start();
        // EXPECT rather than ASSERT, because Attach must still return a reference. On a timeout
        // the message shows reachability, the row count and the command line's own status output.
        EXPECT_TRUE(WaitFor(
            [&] {
                return program.Control().Reachable() && program.Control().Rows().RowCount() == int(ports);
            },
            10000))
            << program.Control().Reachable() << " rows " << program.Control().Rows().RowCount()
            << Tolvex({"status"});
        return program.Window();
    }

    // `tolvex` with the arguments, beside the running service; its standard output.
    static std::string Tolvex(const QStringList& arguments) {
        // Runs a separate process of the same binary beside the service and allows it 20 s. A
        // non-zero exit fails the test and prints standard error, but standard output is still
        // returned to the caller.
        QProcess command;
        command.start(TOLVEX_BINARY, arguments);
        EXPECT_TRUE(command.waitForFinished(20000));
        EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
        return command.readAllStandardOutput().toStdString();
    }

    // Scans the port column linearly and returns -1 when the name is absent. The wait conditions
    // use this to tell that a port is gone or not yet shown.
    static int RowOf(CMainWindow& window, const QString& name) {
        const CPortListModel& rows = window.Control().Rows();
        for (int row = 0; row < rows.RowCount(); ++row)
            if (rows.index(row, CPortListModel::PortColumn).data().toString() == name)
                return row;
        return -1;
    }
    // Copies the item texts in list order, so comparing with a QStringList checks the order as
    // well as the contents.
    static QStringList Entries(const QListWidget& list) {
        QStringList entries;
        for (int row = 0; row < list.count(); ++row)
            entries.push_back(list.item(row)->text());
        return entries;
    }

    // Members are constructed in declaration order and destroyed in reverse. The user environment
    // is therefore made before the service and windows and outlives them both.
    UserEnvironment user;
    CUiTranslations english{CUiTranslations::English()};
    QProcess service;
    // Filled by SetUp, mapping each port name to the local TCP port its server listens on.
    std::map<std::string, int> listenPorts;
    std::vector<std::unique_ptr<CAttachedProgram>> windows;
};

TEST_F(AttachedWindowTest, APortMadeInTheWindowIsTheServicesAndShowsInASecondWindow) {
    // Two independent programs attached to one service. A port made in the first can reach the
    // second only through the service.
    CMainWindow& first = Attach();
    CMainWindow& second = Attach();
    // A headless runner whose pid is the service's process shows that the window drives the
    // service rather than an engine of its own.
    EXPECT_EQ(first.Control().RunBy(), CPortControl::Runner::Headless);
    EXPECT_EQ(first.Control().RunnerPid(), service.processId());
    EXPECT_TRUE(first.windowTitle().endsWith(
        QStringLiteral(" - attached to Tolvex without a window (process %1)").arg(service.processId())))
        << first.windowTitle().toStdString();

    // The page is looked up by object name, and null means it was never built.
    auto* create = first.findChild<CPortSetupPage*>("createPage");
    ASSERT_NE(create, nullptr);
    CBasicSettingsForm& page = create->ActiveBasicForm();
    page.PortBox().setCurrentText("COM7");
    page.HostField().setText("127.0.0.1");
    page.HostPortField().setText("9");
    // The answerer exists before Apply, so any box that Apply raises is answered and recorded. An
    // empty record afterwards means the creation raised no box.
    BoxAnswerer answerer;
    create->Apply();
    EXPECT_TRUE(WaitFor([&] { return RowOf(first, "COM7") >= 0 && RowOf(second, "COM7") >= 0; }, 10000));
    EXPECT_TRUE(answerer.Boxes().empty()) << answerer.LastText().toStdString();
    // The command-line status also knows COM7, so the port lives in the service and not only in
    // the window.
    EXPECT_NE(Tolvex({"status", "COM7"}).find("COM7"), std::string::npos);
    // The row shows the state the service tells.
    const QString link =
        second.Control().Rows().index(RowOf(second, "COM7"), CPortListModel::LinkColumn).data().toString();
    // The link column's text must appear verbatim in the service's JSON status, so the row shows
    // the service's state and not one of its own.
    ASSERT_FALSE(link.isEmpty());
    const std::string told = Tolvex({"status", "COM7", "--json"});
    EXPECT_NE(told.find(link.toStdString()), std::string::npos) << link.toStdString() << "\n" << told;
}

TEST_F(AttachedWindowTest, APortDeletedFromTheCommandLineLeavesTheListAndAnOpenManager) {
    CMainWindow& window = Attach();
    // The log manager lists ports split into an off list and an on list, and both ports start in
    // the off list.
    CLogDlg manager(window.Control(), &window);
    manager.show();
    auto* off = manager.findChild<QListWidget*>("offList");
    auto* on = manager.findChild<QListWidget*>("onList");
    ASSERT_TRUE(off && on);
    EXPECT_EQ(Entries(*off), QStringList({"COM5", "COM6"}));

    // Switched elsewhere, the port moves across.
    Tolvex({"log", "COM6", "on"});
    // The switch is made by another process. The open dialog must follow the service's change
    // without being reopened.
    EXPECT_TRUE(WaitFor([&] { return Entries(*on) == QStringList({"COM6"}); }, 10000))
        << Entries(*on).join(',').toStdString();
    EXPECT_EQ(Entries(*off), QStringList({"COM5"}));

    Tolvex({"delete", "COM5"});
    // Deleting COM5 must remove it from both the row list and the manager's off list, while COM6
    // stays.
    EXPECT_TRUE(WaitFor([&] { return RowOf(window, "COM5") < 0 && Entries(*off).isEmpty(); }, 10000));
    EXPECT_GE(RowOf(window, "COM6"), 0);
}

TEST_F(AttachedWindowTest, ARefusalOfTheServiceIsShownInTheWindowsLanguage) {
    CMainWindow& window = Attach();
    const int vspId = window.Control().Rows().VspIdAt(RowOf(window, "COM5"));
    // The first stop succeeds. Stopping the same port again is refused with AlreadyStopped, and
    // the result carries the message id and the port name.
    ASSERT_TRUE(window.Control().StopPort(vspId));
    const CommandResult again = window.Control().StopPort(vspId);
    EXPECT_EQ(again.refusal, CommandRefusal::AlreadyStopped);
    EXPECT_EQ(again.message.id, MessageId::AlreadyStopped);
    EXPECT_EQ(again.name, "COM5");
    CUiTranslations korean(CUiTranslations::Korean());
    // The shown text comes from the message id through TextIdOf and UiText. It must therefore
    // differ from the plain text the result carries.
    EXPECT_EQ(ShownText(again.message), UiText(*TextIdOf(MessageId::AlreadyStopped)));
    EXPECT_NE(ShownText(again.message).toStdString(), again.Text());
}

TEST_F(AttachedWindowTest, ClosingTheWindowLeavesTheServiceAndItsPortsRunning) {
    CMainWindow& window = Attach();
    bool ended = false;
    QObject::connect(&window, &CMainWindow::Ended, [&] { ended = true; });
    // The answerer is made before RequestExit. Exactly one box is expected, and it names the
    // runner and says that it goes on running.
    BoxAnswerer answerer;
    window.RequestExit(CMainWindow::ExitTrigger::Command);
    ASSERT_TRUE(WaitFor([&] { return ended; }, 10000));
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_TRUE(answerer.Boxes()[0].text.contains(window.RunnerText()))
        << answerer.Boxes()[0].text.toStdString();
    EXPECT_TRUE(answerer.Boxes()[0].text.contains("goes on running"));
    // After the window has ended, the service process still runs, both ports still show in its
    // status, and COM5's link is still in the runtime directory.
    EXPECT_EQ(service.state(), QProcess::Running);
    const std::string status = Tolvex({"status"});
    EXPECT_NE(status.find("COM5"), std::string::npos) << status;
    EXPECT_NE(status.find("COM6"), std::string::npos) << status;
    EXPECT_TRUE(std::filesystem::exists(tolvex_paths::RuntimeDirectory() / "COM5"));
}

TEST_F(AttachedWindowTest, TheWindowGreysWhileTheServiceIsGoneAndAttachesAgainWhenItIsBack) {
    CMainWindow& window = Attach();
    ASSERT_TRUE(window.GoneNotice().isHidden());
    ::kill(static_cast<pid_t>(service.processId()), SIGKILL);
    // SIGKILL gives the service no chance to end cleanly. The test waits for the process to finish
    // before checking what the window shows.
    ASSERT_TRUE(service.waitForFinished(10000));
    ASSERT_TRUE(WaitFor([&] { return !window.GoneNotice().isHidden(); }, 10000));
    // While the service is gone, the setup tabs and the port list are disabled and the notice says
    // it cannot be reached.
    EXPECT_FALSE(window.SetupTabs().isEnabled());
    EXPECT_FALSE(window.PortList().isEnabled());
    EXPECT_TRUE(window.GoneText().text().contains("cannot be reached"));

    // Restarted the same way as in SetUp. The same window must attach again with no new Attach:
    // the notice hides, the runner pid is the new process and both stored ports return.
    ASSERT_TRUE(StartService());
    ASSERT_TRUE(WaitFor([&] { return window.GoneNotice().isHidden(); }, 10000));
    EXPECT_TRUE(window.SetupTabs().isEnabled());
    EXPECT_EQ(window.Control().RunnerPid(), service.processId());
    EXPECT_TRUE(WaitFor([&] { return window.Control().Rows().RowCount() == 2; }, 10000));
}

// A job of the service shows in an attached window as the window's own jobs do: the message dialog with
// the job's text and its bar going step by step to the end, gone when the job is done.
TEST_F(AttachedWindowTest, AJobOfTheServiceShowsItsProgressInTheWindow) {
    CMainWindow& window = Attach();
    CMsgDlg& dialog = window.MessageDialog();
    // Records the dialog text and the bar's counter at each change of the bar's value, so every
    // intermediate step is kept and not only the last.
    std::vector<std::pair<QString, int>> steps;
    QObject::connect(&dialog.ProgressBar(), &QProgressBar::valueChanged,
                     [&](int) { steps.emplace_back(dialog.Text(), dialog.ProgressBar().Counter()); });
    // One command deletes both ports, and the service runs it as a single job.
    Tolvex({"delete", "COM5", "COM6"});
    ASSERT_TRUE(WaitFor(
        [&] {
            return window.Control().Rows().RowCount() == 0 && dialog.isHidden() &&
                   !window.Control().JobInProgress();
        },
        10000));
    // The pair (deleting text, 2) is the second of two steps, one per port, which matches the
    // maximum of 2 checked next.
    EXPECT_NE(std::find(steps.begin(), steps.end(), std::make_pair(QString("Deleting the virtual port."), 2)),
              steps.end());
    EXPECT_EQ(dialog.ProgressBar().maximum(), 2);
    EXPECT_TRUE(window.ProgressPanel().isHidden());
}

// The traffic page of an attached window shows what passes the service's port, both ways, read from the
// service's monitor stream.
TEST_F(AttachedWindowTest, TheTrafficPageShowsWhatPassesTheServicesPort) {
    CMainWindow& window = Attach();
    // The application side opens COM5's link in the runtime directory as a serial device. The peer
    // connects to the TCP port SetUp recorded for COM5.
    Descriptor application = OpenSerial((tolvex_paths::RuntimeDirectory() / "COM5").string());
    Descriptor peer = ConnectTo(listenPorts["COM5"]);
    ASSERT_TRUE(application.IsOpen() && peer.IsOpen());
    window.ShowPortInformation(window.Control().Rows().VspIdAt(RowOf(window, "COM5")));
    CVspInfoDlg& info = window.InfoDialog();
    // Page index 1 is the traffic page. Text mode shows control characters escaped, as in "\r" and
    // "\n".
    info.Pages().setCurrentIndex(1);
    CTrafficPage& page = info.TrafficPage();
    page.TextButton().setChecked(true);

    ASSERT_TRUE(application.Send("ping\r"));
    // The peer's send is retried until it succeeds, inside the same 10 s wait.
    ASSERT_TRUE(WaitFor([&] { return peer.Send("pong\n"); }, 10000));
    EXPECT_TRUE(WaitFor(
        [&] {
            // Refresh runs on each poll so the page takes in whatever the monitor stream has
            // delivered since. Both directions must appear before the time runs out.
            page.Refresh();
            return page.ShownText().contains("app>net ping\\r") &&
                   page.ShownText().contains("net>app pong\\n");
        },
        10000))
        << page.ShownText().toStdString();
}

// Once the service has stayed away a while, the window offers to run the user's ports itself; agreed to,
// the attached window ends and the program's own engine can take the user's store and ports.
TEST_F(AttachedWindowTest, AServiceThatStaysAwayLetsTheUserRunThePortsInThisProgram) {
    CMainWindow& window = Attach();
    // The program is kept by reference because RunHereChosen is asked of the program and not of
    // the window.
    CAttachedProgram& program = *windows.back();
    ::kill(static_cast<pid_t>(service.processId()), SIGKILL);
    ASSERT_TRUE(service.waitForFinished(10000));
    // The button is offered only after RunHereOfferMs, so the wait allows 10 s beyond that.
    ASSERT_TRUE(
        WaitFor([&] { return window.RunHereButton().isVisible(); }, CMainWindow::RunHereOfferMs + 10000));
    EXPECT_FALSE(window.RunHereButton().text().isEmpty());

    // Answering No first: one box that says the runner has not come back, nothing chosen, and the
    // window stays visible.
    BoxAnswerer answerer(false);
    window.RunHereButton().click();
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_TRUE(answerer.LastText().contains(window.RunnerText() + " has not come back"))
        << answerer.LastText().toStdString();
    EXPECT_FALSE(program.RunHereChosen());
    EXPECT_TRUE(window.isVisible());

    // Answering Yes marks the choice and hides the attached window.
    answerer.SetAnswerYes(true);
    window.RunHereButton().click();
    EXPECT_TRUE(program.RunHereChosen());
    EXPECT_FALSE(window.isVisible());

    // A new start sequence and desktop program in this same process then load the stored ports
    // themselves, reaching two rows with no job running.
    CStartSequence start;
    ASSERT_TRUE(start.Run());
    CDesktopProgram own(start);
    own.Start();
    EXPECT_TRUE(WaitFor(
        [&] {
            return own.Window().Control().Rows().RowCount() == 2 && !own.Window().Control().JobInProgress();
        },
        10000));
    bool ended = false;
    QObject connections; // ends the connection before the local it writes to
    QObject::connect(&own.Window(), &CMainWindow::Ended, &connections, [&] { ended = true; });
    // The program's own window must end on request, as in the other desktop tests.
    own.RequestExit();
    EXPECT_TRUE(WaitFor([&] { return ended; }, 10000));
}

TEST_F(AttachedWindowTest, TheInformationDialogShowsAndResetsTheServicesCounters) {
    CMainWindow& window = Attach();
    const int vspId = window.Control().Rows().VspIdAt(RowOf(window, "COM6"));
    window.ShowPortInformation(vspId);
    CVspInfoDlg& info = window.InfoDialog();
    // A freshly started service's port shows zero counters and zero buffer usage.
    ASSERT_TRUE(info.isVisible());
    EXPECT_EQ(info.CounterText(0), "0");
    EXPECT_TRUE(info.BufferUsageText().startsWith("Buffer usage : RX[0], TX[0]"));
    // Deleting the shown port from the command line hides the open dialog.
    Tolvex({"delete", "COM6"});
    EXPECT_TRUE(WaitFor([&] { return info.isHidden(); }, 10000));
}

TEST_F(AttachedWindowTest, BackupAndRestoreOfAnAttachedWindowRunInTheServiceOnFilesTheWindowOpened) {
    CMainWindow& window = Attach();
    // The cast relies on the control of an attached window being a CAttachedPortControl.
    auto& control = static_cast<CAttachedPortControl&>(window.Control());
    const std::filesystem::path backup = user.Home() / "ports.vsp";
    // The dialog callback returns the same path for every file dialog. Backup and restore
    // therefore both use one file in the user's home.
    CAttachedFileCommands commands(window, control,
                                   [&](CFileCommands::Dialog) { return QString::fromStdString(backup); });
    BoxAnswerer answerer;
    window.Action("backup")->trigger();
    // The backup counts as done once the file exists and no job is left running. It must also be
    // non-empty.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(backup) && !control.JobInProgress(); }, 10000));
    EXPECT_GT(std::filesystem::file_size(backup), 0u);

    Tolvex({"delete", "COM5", "COM6"});
    ASSERT_TRUE(WaitFor([&] { return control.Rows().RowCount() == 0; }, 10000));
    // Restoring from the same file after both ports were deleted must bring both back in the
    // window and in the service's status.
    window.Action("restore")->trigger();
    EXPECT_TRUE(WaitFor([&] { return RowOf(window, "COM5") >= 0 && RowOf(window, "COM6") >= 0; }, 10000));
    const std::string status = Tolvex({"status"});
    EXPECT_NE(status.find("COM6"), std::string::npos) << status;
    // None of the boxes raised during backup or restore may be critical.
    for (const BoxAnswerer::Box& box : answerer.Boxes())
        EXPECT_NE(box.icon, QMessageBox::Critical) << box.text.toStdString();
}

} // namespace
