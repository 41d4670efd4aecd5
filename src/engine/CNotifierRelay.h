// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CUserNotifier.h"

// Lets the engine be made before whatever shows its messages (a window that is made over the engine):
// passes everything on to the notifier attached now. While none is, nothing is shown and a question is
// answered No, the answer that never deletes or replaces anything.
class CNotifierRelay : public CUserNotifier {
public:
    void Attach(CUserNotifier& target) { m_target = &target; }
    void Detach() { m_target = nullptr; }

    void Tell(Severity severity, const UserMessage& message) override;
    bool AskYesNo(const UserMessage& question) override;
    void ShowProgressPanel(const UserMessage& label, int range) override;
    void AdvanceProgress() override;
    void HideProgressPanel() override;
    void ShowMessageDialog(const UserMessage& message) override;
    void HideMessageDialog() override;

private:
    CUserNotifier* m_target = nullptr;
};
