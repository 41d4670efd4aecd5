// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupFile.h"
#include "CFileCommands.h"
#include "CMsgDlg.h"
#include "CPortListModel.h"
#include "CTakenPortNames.h"
#include "CUiTranslations.h"
#include "LoopbackKit.h"
#include "Paths.h"
#include "UiText.h"
#include "UiTextIds.h"
#include "WindowFixture.h"

#include <QAction>
#include <WaitFor.h>

#include <fstream>

// Builds on the window fixture with the File menu's commands, whose file dialogs are replaced by a
// callback that records which dialog was asked for and answers with `chosen`.
class FileCommandsTest : public WindowTest {
protected:
    // The order is needed: the window must exist before the taken-names table reads its store, the
    // transfer needs both the engine and that table, and the commands need the window and the
    // transfer.
    void StartWithCommands() {
        StartWindow();
        names = std::make_unique<CTakenPortNames>(*store, tolvex_paths::RuntimeDirectory());
        transfer = std::make_unique<CPortTransfer>(*engine, *names);
        // The callback captures `this`, so each dialog returns `chosen` as it stands at that
        // moment; a test can change `chosen` between two commands.
        commands = std::make_unique<CFileCommands>(*window, *transfer, [this](CFileCommands::Dialog dialog) {
            dialogs.push_back(dialog);
            return chosen;
        });
    }

    // Runs the File menu's command and waits until its job, if any, has ended.
    void Trigger(const char* action) {
        window->Action(QString::fromLatin1(action))->trigger();
        // Waits up to 10000 ms for both the engine's job to end and the message dialog to be
        // hidden. The wait's result is ignored, so a timeout does not fail here; the caller's own
        // checks catch it.
        WaitFor([&] { return !engine->JobInProgress() && window->MessageDialog().isHidden(); }, 10000);
    }

    std::unique_ptr<CTakenPortNames> names;
    std::unique_ptr<CPortTransfer> transfer;
    std::unique_ptr<CFileCommands> commands;
    // Every dialog the commands asked for, in the order asked.
    std::vector<CFileCommands::Dialog> dialogs;
    // The path each dialog answers with; an empty value is whatever the commands take a cancelled
    // dialog to be.
    QString chosen;
};

TEST_F(FileCommandsTest, BackupAndRestoreFromTheMenuAskWhetherToReplaceAndRenameWhenKept) {
    CUiTranslations english(CUiTranslations::English());
    // A client, which listens on no local port: kept beside its twin, it is only renamed.
    CVSPDataBasic client;
    client.PortName = "COM2";
    client.PeerName = "127.0.0.1";
    client.PeerPort = 1;
    store->SavePort(client);
    StartWithCommands();
    // No extension is given; the backup is then read from `chosen` plus ".vsp", so saving adds the
    // extension.
    chosen = QString::fromStdString((user.Home() / "ports").string());
    Trigger("backup");
    ASSERT_TRUE(backup_file::Read(chosen.toStdString() + ".vsp").status == backup_file::ReadResult::Staged);

    // The false answer keeps the existing COM2 when the restore asks whether to replace it. The
    // file's COM2 is then restored as COM1, as the second box expects.
    BoxAnswerer answerer(false);
    // The open dialog is given the full file name, extension included.
    chosen += ".vsp";
    Trigger("restore");
    // The client's host is looked up before the restore's job begins.
    ASSERT_TRUE(WaitFor([&] { return RowCount() == 2 && !engine->JobInProgress(); }, 10000));
    // Backup asked for a save dialog and restore for an open dialog, one each and in that order.
    EXPECT_EQ(dialogs, (std::vector<CFileCommands::Dialog>{CFileCommands::Dialog::SaveBackup,
                                                           CFileCommands::Dialog::OpenBackup}));
    ASSERT_EQ(answerer.Boxes().size(), 2u);
    EXPECT_TRUE(answerer.Boxes()[0].text.startsWith("If you want to delete existent virtual port"));
    EXPECT_EQ(answerer.Boxes()[1].text, "COM2 of the file is made as COM1");
    EXPECT_EQ(RowText(0, CPortListModel::PortColumn), "COM1");
    EXPECT_EQ(RowText(1, CPortListModel::PortColumn), "COM2");
}

TEST_F(FileCommandsTest, ARefusedScriptShowsEachMessageWithItsSectionInTheInterfaceLanguage) {
    CUiTranslations korean(CUiTranslations::Korean());
    StartWithCommands();
    chosen = QString::fromStdString((user.Home() / "ports.ini").string());
    std::ofstream(chosen.toStdString(), std::ios::binary) << "[COM8]\nHostAddr=h\n[COM9]\nNetwork=0\n";
    BoxAnswerer answerer;
    Trigger("openScript");
    ASSERT_TRUE(WaitFor([&] { return answerer.Boxes().size() == 2; }));
    EXPECT_EQ(answerer.Boxes()[0].text, UiText(text_id::EnterHostAddress));
    EXPECT_EQ(answerer.Boxes()[1].text,
              QString::fromUtf8("[COM9] 3번째 줄: ") + UiText(text_id::ScriptError));
    // Neither section was accepted, so no port row was made.
    EXPECT_EQ(RowCount(), 0);
}

// A value a script's port could not take is told in a box and, as the program without a window tells it,
// in the program log, in English whatever the window's language.
TEST_F(FileCommandsTest, AReplacedScriptValueIsShownAndWrittenToTheProgramLog) {
    CUiTranslations korean(CUiTranslations::Korean());
    StartWithCommands();
    chosen = QString::fromStdString((user.Home() / "ports.ini").string());
    std::ofstream(chosen.toStdString(), std::ios::binary)
        << "[COM5]\r\nNetwork=1\r\nLocalPort=" << FreeTcpPort() << "\r\nHostPort=65535\r\n";
    BoxAnswerer answerer;
    Trigger("openScript");
    ASSERT_TRUE(WaitFor([&] { return RowCount() == 1; }, 10000));
    // The log line is in English and ends in CRLF, while the box shows the same message in Korean.
    const std::string told = "[COM5] line 4: HostPort=65535 is not in 1 to 65534; the port takes 1470.";
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    // Only the localized prefix is compared; the rest of the box text follows the interface
    // language.
    EXPECT_TRUE(answerer.Boxes()[0].text.startsWith(QString::fromUtf8("[COM5] 4번째 줄: ")))
        << answerer.Boxes()[0].text.toStdString();
    std::ifstream log(programLog.SystemLogPath(), std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find(told + "\r\n"), std::string::npos) << logged;
}

TEST_F(FileCommandsTest, NoDialogOpensWhileAJobRunsOrForABackupOfNoPorts) {
    CUiTranslations english(CUiTranslations::English());
    StartWithCommands();
    BoxAnswerer answerer;
    // With no ports stored, backup shows no box. `dialogs` is checked below, so it covers this
    // step too.
    Trigger("backup");
    EXPECT_TRUE(answerer.Boxes().empty());

    CVSPDataBasic page;
    page.PortName = "COM3";
    page.VspMode = PortMode::TcpServer;
    page.LocalPort = 0;
    // Creating the port starts an engine job. Restore is then triggered directly rather than
    // through Trigger, which would wait for that job to end first.
    ASSERT_TRUE(engine->CreatePort(page));
    window->Action(QStringLiteral("restore"))->trigger();
    ASSERT_TRUE(WaitFor([&] { return answerer.Boxes().size() == 1; }));
    EXPECT_EQ(answerer.LastText(), "There is a job in progress.");
    // The busy engine refuses restore before any dialog is asked for.
    EXPECT_TRUE(dialogs.empty());
    // Lets the create job end before the test finishes.
    ASSERT_TRUE(WaitFor([&] { return !engine->JobInProgress(); }));
}
