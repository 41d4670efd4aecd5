// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CFileCommands.h"

#include <QJsonObject>

class CAttachedPortControl;
class CMainWindow;

// Backup, Restore and Open Script of a window attached to a running Tolvex: the window's own process opens
// the chosen file with its user's rights and hands it to the instance as a descriptor, so that a service
// of another user reads and writes only what the window's user may. The job runs in the instance; its
// messages come back in boxes.
class CAttachedFileCommands {
public:
    CAttachedFileCommands(CMainWindow& window, CAttachedPortControl& control,
                          CFileCommands::FileChooser choose = {});

    void Backup();
    void Restore();
    void OpenScript();

private:
    // Restore or script: asks whether the listed ports go first, opens the file and runs the job.
    void Import(const char* command, CFileCommands::Dialog dialog);
    // False (after saying so) while a job runs.
    bool NoJobRuns();
    // The job's messages and renames in a box, or its refusal.
    void ShowReply(const QJsonObject& reply);

    CMainWindow& m_window;
    CAttachedPortControl& m_control;
    CFileCommands::FileChooser m_choose;
};
