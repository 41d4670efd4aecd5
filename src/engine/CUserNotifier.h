// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UserMessage.h"

// Everything of the engine a user would see: message boxes, the progress panel and the message dialog of
// running jobs. The engine calls it on the GUI thread only. A window shows boxes in its language; the
// headless program writes the English texts out.
class CUserNotifier {
public:
    // The kinds of message box.
    enum class Severity { Error, Warning, Notice };

    virtual ~CUserNotifier() = default;

    virtual void Tell(Severity severity, const UserMessage& message) = 0;
    void ShowError(const UserMessage& message) { Tell(Severity::Error, message); }
    void ShowWarning(const UserMessage& message) { Tell(Severity::Warning, message); }
    void ShowNotice(const UserMessage& message) { Tell(Severity::Notice, message); }
    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(const UserMessage& question) = 0;

    // The progress panel under the setup pages: a label and a bar over `range` steps.
    virtual void ShowProgressPanel(const UserMessage& label, int range) = 0;
    virtual void AdvanceProgress() = 0;
    virtual void HideProgressPanel() = 0;
    // The message dialog that tells what a job waits for.
    virtual void ShowMessageDialog(const UserMessage& message) = 0;
    virtual void HideMessageDialog() = 0;
};
