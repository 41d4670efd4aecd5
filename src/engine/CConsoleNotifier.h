// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CUserNotifier.h"
#include "ConsoleLine.h"

class CVSPLog;

// The notifier of the program without windows: message box texts go to standard error and the program
// log; questions are answered Yes, since the caller of a headless command already decided. Job progress
// has no panel to move; what a job waits for is written to the program log.
class CConsoleNotifier : public CUserNotifier {
public:
    explicit CConsoleNotifier(CVSPLog& programLog);

    void Tell(Severity severity, const UserMessage& message) override;
    bool AskYesNo(const UserMessage& question) override;
    void ShowProgressPanel(const UserMessage& label, int range) override;
    void AdvanceProgress() override;
    void HideProgressPanel() override;
    void ShowMessageDialog(const UserMessage& message) override;
    void HideMessageDialog() override;

private:
    void WriteToLog(const UserMessage& message);

    CVSPLog& m_programLog;
};
