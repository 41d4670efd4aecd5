// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CUserNotifier.h"
#include "ConsoleLine.h"

class CVSPLog;

#include <string>
#include <vector>

// Keeps what a job run for another program says, for its answer; the question whether to replace the
// listed ports is answered by the request itself, so it is never asked here.
class CCollectingNotifier : public CUserNotifier {
public:
    void Tell(Severity severity, const UserMessage& message) override {
        messages.push_back(message);
        m_priorities.push_back(ConsolePriorityOf(severity));
    }
    bool AskYesNo(const UserMessage&) override { return false; }
    void ShowProgressPanel(const UserMessage&, int) override {}
    void AdvanceProgress() override {}
    void HideProgressPanel() override {}
    void ShowMessageDialog(const UserMessage&) override {}
    void HideMessageDialog() override {}

    // The running program's own journal keeps what its jobs said, as it keeps what its window says: the
    // program log and standard error.
    void TellIn(CVSPLog& programLog) const;

    // The English texts of the messages.
    std::vector<std::string> Texts() const { return EnglishTexts(messages); }

    std::vector<UserMessage> messages;

private:
    // The priority of each message, in their order.
    std::vector<ConsolePriority> m_priorities;
};
