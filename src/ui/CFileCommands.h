// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortTransfer.h"

#include <QString>

#include <functional>
#include <memory>

class CMainWindow;
class CUserNotifier;
class QWidget;

// The Backup, Restore and Open Script commands of the File menu: the file dialogs, then the bulk jobs
// on the engine, their messages in boxes of the interface language and their progress in the message
// dialog.
class CFileCommands {
public:
    enum class Dialog { SaveBackup, OpenBackup, OpenScript };
    // Asks the user for a file; empty when cancelled.
    using FileChooser = std::function<QString(Dialog dialog)>;

    // Hooks the commands into the window's File menu; `choose` stands in for the dialogs in tests.
    CFileCommands(CMainWindow& window, CPortTransfer& transfer, FileChooser choose = {});
    ~CFileCommands();

    void Backup();
    void Restore();
    void OpenScript();

    // The file dialog of the command, over the window.
    static QString ChooseWithDialog(QWidget* parent, Dialog dialog);

private:
    // False (after saying so) while a job runs.
    bool NoJobRuns();

    CMainWindow& m_window;
    CPortTransfer& m_transfer;
    FileChooser m_choose;
    // The jobs' messages, in boxes over the window.
    std::unique_ptr<CUserNotifier> m_messages;
};
