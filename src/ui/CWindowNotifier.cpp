// SPDX-License-Identifier: GPL-3.0-or-later
#include "CWindowNotifier.h"

#include "CMsgDlg.h"
#include "CProgressPanel.h"
#include "CTextProgressCtrl.h"
#include "CVSPLog.h"
#include "MessageBoxes.h"
#include "MessageText.h"

CWindowNotifier::CWindowNotifier(QWidget& window, CProgressPanel& panel, CMsgDlg& messageDialog,
                                 CVSPLog& programLog)
    : m_window(window), m_panel(panel), m_messageDialog(messageDialog), m_programLog(programLog) {}

// The log always receives the English text, while the box shows ShownText. Any severity other than
// Error or Warning is shown as a notice.
void CWindowNotifier::Tell(Severity severity, const UserMessage& message) {
    m_programLog.WriteSystemText("%s\r\n", EnglishText(message).c_str());
    const BoxKind kind = severity == Severity::Error     ? BoxKind::Error
                         : severity == Severity::Warning ? BoxKind::Warning
                                                         : BoxKind::Notice;
    ShowBox(&m_window, kind, ShownText(message));
}

bool CWindowNotifier::AskYesNo(const UserMessage& question) {
    // The :: prefix calls the free function AskYesNo, not this member, which would otherwise call
    // itself.
    return ::AskYesNo(&m_window, ShownText(question));
}

// The message dialog's progress is hidden first, so only one bar is counting.
void CWindowNotifier::ShowProgressPanel(const UserMessage& label, int range) {
    m_progressPlace = ProgressPlace::Panel;
    m_messageDialog.HideProgress();
    m_panel.ShowProgress(ShownText(label), range);
}

// When no progress is shown, a step is dropped.
void CWindowNotifier::AdvanceProgress() {
    if (m_progressPlace == ProgressPlace::Panel)
        m_panel.Step();
    else if (m_progressPlace == ProgressPlace::Dialog)
        m_messageDialog.Step();
}

void CWindowNotifier::HideProgressPanel() {
    m_progressPlace = ProgressPlace::None;
    m_panel.hide();
    m_messageDialog.HideProgress();
}

// The dialog's bar gets the panel's maximum and is then stepped Counter times, so it picks up
// where the panel left off. Example: 3 of 10 becomes SetProgress(10) followed by three Steps, and
// later AdvanceProgress calls go to the dialog.
void CWindowNotifier::ShowMessageDialog(const UserMessage& message) {
    // A job that shows the message dialog shows its progress there, not under the setup pages.
    if (m_progressPlace == ProgressPlace::Panel) {
        const CTextProgressCtrl& bar = m_panel.ProgressBar();
        m_panel.hide();
        m_messageDialog.SetProgress(bar.maximum());
        for (int step = 0; step < bar.Counter(); ++step)
            m_messageDialog.Step();
        m_progressPlace = ProgressPlace::Dialog;
    }
    m_messageDialog.ShowText(ShownText(message));
}

void CWindowNotifier::HideMessageDialog() {
    m_messageDialog.HideDialog();
}
