// SPDX-License-Identifier: GPL-3.0-or-later
#include "CMsgDlg.h"
#include "CPortListModel.h"
#include "CPortListView.h"
#include "CVSPDataEx.h"
#include "WindowFixture.h"

#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <WaitFor.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// The confirmation both delete commands show before deleting ticked ports; the popup delete test
// expects this same text, because the selected row is taken along with the ticked ones.
const char* const ConfirmDeleteChecked =
    "You can't delete a virtual port which is opened.\n\nAre you sure to delete all checked virtual ports?";

} // namespace

// Ticks COM5 and COM6 while a file descriptor holds COM6 open. After the job, only COM5 is gone
// from the list, the store and the runtime folder. COM6 stays but loses its tick, and COM7 is
// untouched.
TEST_F(WindowTest, DeleteTickedSparesThePortAnApplicationHoldsOpen) {
    StorePort("COM5");
    StorePort("COM6");
    StorePort("COM7");
    StartWindow();
    // Opening the pseudo-terminal link stands for an application holding the port. The wait below
    // makes sure the engine has seen COM6 as opened before the ticks, so the delete meets an
    // opened port.
    const int application = ::open(LinkPath("COM6").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(application, 0);
    ASSERT_TRUE(WaitFor([&] { return engine->FindByPortName("COM6")->VspState() == VSP_OPENED; }));
    Tick("COM5");
    Tick("COM6");

    // The answerer records every message box. Given true, it lets the confirmation go ahead, as
    // the removal of COM5 below shows.
    BoxAnswerer answerer(true);
    QString dialogText;
    QObject connections; // ends the connections before the locals they write to
    // The dialog text is read while the rows are being removed. By the job's end the dialog is
    // hidden (checked below), so only a capture during the removal can see its text.
    QObject::connect(&engine->Rows(), &QAbstractItemModel::rowsAboutToBeRemoved, &connections,
                     [&] { dialogText = window->MessageDialog().Text(); });
    window->Action("deleteChecked")->trigger();
    // Deletion runs as a job; checks made before the job ends would still find the rows.
    ASSERT_TRUE(WaitForJobEnd());

    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].text, ConfirmDeleteChecked);
    EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Question);
    EXPECT_EQ(dialogText, "Deleting the virtual port.");
    EXPECT_FALSE(window->MessageDialog().isVisible());
    EXPECT_EQ(RowOf("COM5"), -1);
    EXPECT_GE(RowOf("COM6"), 0);
    // The tick of the spared port is cleared, so a later delete of the ticked ports does not take
    // it unless it is ticked again.
    EXPECT_FALSE(engine->Rows().IsChecked(RowOf("COM6")));
    EXPECT_FALSE(PortKeyStored("COM5"));
    EXPECT_TRUE(PortKeyStored("COM6"));
    EXPECT_TRUE(PortKeyStored("COM7"));
    // The missing link in the runtime folder shows that the device itself went, not just its row.
    EXPECT_FALSE(std::filesystem::exists(LinkPath("COM5")));
    ::close(application);
}

// With nothing ticked, the command stops at one question box with an OK button. No job starts and
// the single row stays.
TEST_F(WindowTest, DeleteTickedWithNothingTickedOnlyAsksToTick) {
    StorePort("COM5");
    StartWindow();
    BoxAnswerer answerer;
    window->Action("deleteChecked")->trigger();
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].text, "Please select a checkbox to delete.");
    EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Question);
    // The button text may hold an ampersand as a keyboard mnemonic, so the ampersand is removed
    // before comparing.
    EXPECT_EQ(QString(answerer.Boxes()[0].okText).remove('&'), "OK");
    EXPECT_EQ(RowCount(), 1);
}

// COM7 is ticked and COM5 selected. The popup delete takes both and leaves COM6 as the only row.
TEST_F(WindowTest, PopupDeleteTakesTheSelectedPortAndThoseTickedBefore) {
    StorePort("COM5");
    StorePort("COM6");
    StorePort("COM7");
    StartWindow();
    Tick("COM7");
    SelectRow("COM5");
    BoxAnswerer answerer(true);
    window->Action("delete")->trigger();
    ASSERT_TRUE(WaitForJobEnd());
    EXPECT_EQ(answerer.LastText(), ConfirmDeleteChecked);
    ASSERT_EQ(RowCount(), 1);
    EXPECT_EQ(RowText(0, CPortListModel::PortColumn), "COM6");
}

// Answering no leaves both rows in place, and no tick is left set by the command.
TEST_F(WindowTest, DeleteAllAnsweredNoKeepsEveryPort) {
    StorePort("COM5");
    StorePort("COM6");
    StartWindow();
    BoxAnswerer answerer(false);
    window->Action("deleteAll")->trigger();
    EXPECT_EQ(answerer.LastText(), "Are you sure to delete all virtual ports?");
    EXPECT_EQ(RowCount(), 2);
    EXPECT_EQ(engine->Rows().CheckedCount(), 0);
}

// Escape on the port list asks whether to exit. Answering no keeps the window shown and Ended
// unsent. The Return pressed afterwards must not raise a second question, so the box count stays
// at one.
TEST_F(WindowTest, EscapeAsksToExitAndNoKeepsTheProgramRunning) {
    StorePort("COM5");
    StartWindow();
    bool ended = false;
    QObject connections; // ends the connections before the locals they write to
    QObject::connect(window.get(), &CMainWindow::Ended, &connections, [&] { ended = true; });
    BoxAnswerer answerer(false);
    window->PortList().setFocus();
    QTest::keyClick(&window->PortList(), Qt::Key_Escape);
    EXPECT_EQ(answerer.LastText(), "Are you sure to exit the program?");
    EXPECT_FALSE(ended);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(&window->PortList(), Qt::Key_Return);
    EXPECT_EQ(answerer.Boxes().size(), 1u);
}

// A timer polls every 5 ms for the exit question and presses Return in it. Return must choose No:
// no exit job runs, Ended never fires and the row stays.
TEST_F(WindowTest, EnterRightAfterEscapeAnswersNoToTheExitQuestion) {
    StorePort("COM5");
    StartWindow();
    bool ended = false;
    QObject connections; // ends the connections before the locals they write to
    QObject::connect(window.get(), &CMainWindow::Ended, &connections, [&] { ended = true; });
    QString asked;
    QTimer enter;
    enter.setInterval(5);
    QObject::connect(&enter, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer also fires before the box appears and after it closes; those ticks do nothing.
        if (!box || !box->isVisible())
            return;
        asked = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    enter.start();
    window->PortList().setFocus();
    // The key press returns only once the question's modal loop ends, and the timer's Return is
    // what ends it.
    QTest::keyClick(&window->PortList(), Qt::Key_Escape);
    enter.stop();
    EXPECT_EQ(asked, "Are you sure to exit the program?");
    // Yes would have started the exit job by now.
    EXPECT_FALSE(engine->JobInProgress());
    EXPECT_FALSE(ended);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(RowCount(), 1);
}

// Exit removes every port's link from the runtime folder but keeps each port key in the store, and
// then sends Ended.
TEST_F(WindowTest, ExitDeletesEveryPortsDeviceKeepsTheStoreAndEndsTheWindow) {
    StorePort("COM5");
    StorePort("COM6");
    StartWindow();
    ASSERT_TRUE(std::filesystem::exists(LinkPath("COM5")));
    bool ended = false;
    QString dialogText;
    QObject connections; // ends the connections before the locals they write to
    QObject::connect(window.get(), &CMainWindow::Ended, &connections, [&] { ended = true; });
    // As in the delete test, the dialog text is caught while the rows are removed, before the
    // dialog closes.
    QObject::connect(&engine->Rows(), &QAbstractItemModel::rowsAboutToBeRemoved, &connections,
                     [&] { dialogText = window->MessageDialog().Text(); });
    BoxAnswerer answerer(true);
    window->Action("exit")->trigger();
    ASSERT_TRUE(WaitFor([&] { return ended; }, 10000));
    EXPECT_EQ(dialogText, "Closing the program.");
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(std::filesystem::exists(LinkPath("COM5")));
    EXPECT_FALSE(std::filesystem::exists(LinkPath("COM6")));
    EXPECT_TRUE(PortKeyStored("COM5"));
    EXPECT_TRUE(PortKeyStored("COM6"));
}

// A plain dialog stands in for the log manager. While it is modal, the probe asks the window to
// exit, which is refused with a job-in-progress notice, and then rejects the dialog.
TEST_F(WindowTest, ExitIsRefusedWhileAManagerIsOpen) {
    StartWindow();
    window->SetManager(CMainWindow::Manager::Log,
                       [](QWidget* parent) { return std::make_unique<QDialog>(parent); });
    BoxAnswerer answerer;
    bool askedWhileOpen = false;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* manager = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A message box is also a QDialog, so the refusal box is skipped here, and the flag makes
        // the probe act only once.
        if (!manager || qobject_cast<QMessageBox*>(manager) || askedWhileOpen)
            return;
        askedWhileOpen = true;
        window->RequestExit(CMainWindow::ExitTrigger::Command);
        manager->reject();
    });
    probe.start();
    window->Action("logManager")->trigger();
    EXPECT_TRUE(askedWhileOpen);
    EXPECT_EQ(answerer.LastText(), "There is a job in progress.");
    EXPECT_FALSE(window->ManagerOpen());
}

// Each trigger turns the TRAY option over in the store and in the action's check mark.
TEST_F(WindowTest, TrayModeMenuItemTurnsTheOptionOverAndBack) {
    StartWindow();
    QAction* tray = window->Action("trayMode");
    EXPECT_FALSE(tray->isChecked());
    tray->trigger();
    EXPECT_EQ(StoredOption("TRAY"), 1u);
    EXPECT_EQ(window->TrayMode(), 1);
    EXPECT_TRUE(tray->isChecked());
    tray->trigger();
    EXPECT_EQ(StoredOption("TRAY"), 0u);
    EXPECT_FALSE(tray->isChecked());
}

// Choosing language1 stores 1 and asks for a restart. The exit text stays unchanged, so the texts
// are not retranslated at once.
TEST_F(WindowTest, LanguageMenuStoresTheChoiceAndSaysItNeedsARestart) {
    StartWindow();
    const QString exitText = window->Action("exit")->text();
    BoxAnswerer answerer;
    window->Action("language1")->trigger();
    EXPECT_EQ(StoredOption("LANGUAGE"), 1u);
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].text, "Restart Tolvex to apply the changed language.");
    EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(window->Action("exit")->text(), exitText);

    // A stored value out of range is written back as 0 when the menu opens.
    store->WriteOption("LANGUAGE", 7);
    // The Help menu is found as the parent of the about action. Emitting its aboutToShow runs the
    // menu's refresh without showing the menu.
    QMenu* help = qobject_cast<QMenu*>(window->Action("about")->parent());
    ASSERT_NE(help, nullptr);
    emit help->aboutToShow();
    EXPECT_EQ(StoredOption("LANGUAGE"), 0u);
    EXPECT_TRUE(window->Action("language0")->isChecked());
}

// The offscreen platform, like many desktops, has no notification area.
TEST_F(WindowTest, TrayModeWithoutATrayShowsTheWindowAndCloseRunsTheExitProcedure) {
    // TRAY is written before the window starts, so the window reads tray mode at start.
    store->WriteOption("TRAY", 1);
    StorePort("COM5");
    StartWindow();
    EXPECT_EQ(window->TrayMode(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->HiddenToTray());

    BoxAnswerer answerer(false);
    // With no tray to hide in, closing goes to the exit question, and answering no keeps the
    // window shown.
    window->close();
    EXPECT_EQ(answerer.LastText(), "Are you sure to exit the program?");
    EXPECT_TRUE(window->isVisible());
    // Minimizing also leaves the window visible; processEvents lets the state change be handled
    // before the check.
    window->showMinimized();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
}

// StartWindow already started COM5, so start warns. Stop sets VSP_STOP, a second stop warns, and a
// new start moves the port out of VSP_STOP.
TEST_F(WindowTest, StartAndStopFromThePopupWarnWhenThereIsNothingToDo) {
    StorePort("COM5");
    StartWindow();
    SelectRow("COM5");
    BoxAnswerer answerer;
    window->Action("start")->trigger();
    ASSERT_EQ(answerer.LastText(), "The port is already started.");
    EXPECT_EQ(answerer.Boxes().back().icon, QMessageBox::Warning);
    window->Action("stop")->trigger();
    EXPECT_EQ(engine->FindByPortName("COM5")->VspState(), VSP_STOP);
    window->Action("stop")->trigger();
    EXPECT_EQ(answerer.LastText(),
              "The port is already stopped or in waiting state for closing TCP/IP socket.");
    window->Action("start")->trigger();
    EXPECT_NE(engine->FindByPortName("COM5")->VspState(), VSP_STOP);
}
