// SPDX-License-Identifier: GPL-3.0-or-later
#include "CJobProgress.h"

namespace {

// Two messages are equal when both their id and their arguments match.
bool SameMessage(const UserMessage& first, const UserMessage& second) {
    return first.id == second.id && first.args == second.args;
}

// Two absent dialogs count as the same, present and absent differ, and two present ones compare by
// message.
bool SameDialog(const std::optional<UserMessage>& first, const std::optional<UserMessage>& second) {
    return first.has_value() == second.has_value() && (!first || SameMessage(*first, *second));
}

} // namespace

void CJobProgress::ShowProgressPanel(const UserMessage& label, int range) {
    m_now.panelShown = true;
    m_now.label = label;
    m_now.range = range;
    m_now.done = 0;
    CNotifierRelay::ShowProgressPanel(label, range);
    emit Changed();
}

void CJobProgress::AdvanceProgress() {
    ++m_now.done;
    CNotifierRelay::AdvanceProgress();
    emit Changed();
}

void CJobProgress::HideProgressPanel() {
    m_now.panelShown = false;
    m_now.done = 0;
    CNotifierRelay::HideProgressPanel();
    emit Changed();
}

void CJobProgress::ShowMessageDialog(const UserMessage& message) {
    m_now.dialog = message;
    CNotifierRelay::ShowMessageDialog(message);
    emit Changed();
}

void CJobProgress::HideMessageDialog() {
    m_now.dialog.reset();
    CNotifierRelay::HideMessageDialog();
    emit Changed();
}

void ProgressReplay::Show(const JobProgress& now) {
    // The panel is shown again when it was hidden, its label or range changed, or done went back.
    // For example, if 5 were replayed and now done is 2, the panel is reshown and then advanced
    // twice.
    if (now.panelShown && (!m_replayed.panelShown || !SameMessage(now.label, m_replayed.label) ||
                           now.range != m_replayed.range || now.done < m_replayed.done)) {
        m_shown.ShowProgressPanel(now.label, now.range);
        m_replayed.done = 0;
        // Showing the panel takes the progress out of the message dialog; it goes back with the dialog.
        m_replayed.dialog.reset();
    }
    if (now.panelShown) {
        // Advances one step per call until the count catches up: 3 replayed and 7 done give four
        // calls.
        for (; m_replayed.done < now.done; ++m_replayed.done)
            m_shown.AdvanceProgress();
    } else if (m_replayed.panelShown) {
        m_shown.HideProgressPanel();
    }
    // After the panel is reshown the replayed dialog is cleared, so a dialog that is still shown
    // differs and is shown again.
    if (!SameDialog(now.dialog, m_replayed.dialog)) {
        if (now.dialog)
            m_shown.ShowMessageDialog(*now.dialog);
        else
            m_shown.HideMessageDialog();
    }
    // The whole state is kept for the next comparison.
    m_replayed = now;
}
