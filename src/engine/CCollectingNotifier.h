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
    void ShowError(const std::string& text) override { Keep(text, ConsolePriority::Error); }
    void ShowWarning(const std::string& text) override { Keep(text, ConsolePriority::Warning); }
    void ShowNotice(const std::string& text) override { Keep(text, ConsolePriority::Notice); }
    bool AskYesNo(const std::string&) override { return false; }
    void ShowProgressPanel(const std::string&, int) override {}
    void AdvanceProgress() override {}
    void HideProgressPanel() override {}
    void ShowMessageDialog(const std::string&) override {}
    void HideMessageDialog() override {}

    // The running program's own journal keeps what its jobs said, as it keeps what its window says: the
    // program log and standard error.
    void TellIn(CVSPLog& programLog) const;

    std::vector<std::string> messages;

private:
    void Keep(const std::string& text, ConsolePriority priority) {
        messages.push_back(text);
        m_priorities.push_back(priority);
    }

    // The priority of each message, in their order.
    std::vector<ConsolePriority> m_priorities;
};
