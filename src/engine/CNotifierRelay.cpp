// SPDX-License-Identifier: GPL-3.0-or-later
#include "CNotifierRelay.h"

// Without an attached notifier the message is dropped, and nothing is queued for a notifier
// attached later.
void CNotifierRelay::Tell(Severity severity, const UserMessage& message) {
    if (m_target)
        m_target->Tell(severity, message);
}

// With no target the short-circuit answers false, the No answer; a target's own answer is passed
// back unchanged.
bool CNotifierRelay::AskYesNo(const UserMessage& question) {
    return m_target && m_target->AskYesNo(question);
}

void CNotifierRelay::ShowProgressPanel(const UserMessage& label, int range) {
    if (m_target)
        m_target->ShowProgressPanel(label, range);
}

void CNotifierRelay::AdvanceProgress() {
    if (m_target)
        m_target->AdvanceProgress();
}

void CNotifierRelay::HideProgressPanel() {
    if (m_target)
        m_target->HideProgressPanel();
}

void CNotifierRelay::ShowMessageDialog(const UserMessage& message) {
    if (m_target)
        m_target->ShowMessageDialog(message);
}

void CNotifierRelay::HideMessageDialog() {
    if (m_target)
        m_target->HideMessageDialog();
}
