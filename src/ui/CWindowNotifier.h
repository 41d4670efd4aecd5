// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CUserNotifier.h"

class QWidget;
class CMsgDlg;
class CProgressPanel;
class CVSPLog;

// What the engine tells the user, shown by the main window: message boxes in the interface language, the
// progress panel for the start-up load, and the message dialog, which takes over the progress of a job
// it is shown for (create, delete, exit). What a box tells is also written, in English, to the program
// log, as the program without a window writes it.
class CWindowNotifier : public CUserNotifier {
public:
    CWindowNotifier(QWidget& window, CProgressPanel& panel, CMsgDlg& messageDialog, CVSPLog& programLog);

    void Tell(Severity severity, const UserMessage& message) override;
    bool AskYesNo(const UserMessage& question) override;
    void ShowProgressPanel(const UserMessage& label, int range) override;
    void AdvanceProgress() override;
    void HideProgressPanel() override;
    void ShowMessageDialog(const UserMessage& message) override;
    void HideMessageDialog() override;

private:
    QWidget& m_window;
    CProgressPanel& m_panel;
    CMsgDlg& m_messageDialog;
    CVSPLog& m_programLog;
    // Where the running job's progress is shown.
    enum class ProgressPlace { None, Panel, Dialog };
    ProgressPlace m_progressPlace = ProgressPlace::None;
};
