// SPDX-License-Identifier: GPL-3.0-or-later
#include "CWindowNotifier.h"

#include "CMsgDlg.h"
#include "CProgressPanel.h"
#include "CTextProgressCtrl.h"
#include "MessageBoxes.h"
#include "UiText.h"

CWindowNotifier::CWindowNotifier(QWidget& window, CProgressPanel& panel, CMsgDlg& messageDialog)
    : m_window(window), m_panel(panel), m_messageDialog(messageDialog) {}

QString CWindowNotifier::Localized(const std::string& text) const {
    return LocalizedEngineText(text);
}

void CWindowNotifier::ShowError(const std::string& text) {
    ShowBox(&m_window, BoxKind::Error, Localized(text));
}

void CWindowNotifier::ShowWarning(const std::string& text) {
    ShowBox(&m_window, BoxKind::Warning, Localized(text));
}

void CWindowNotifier::ShowNotice(const std::string& text) {
    ShowBox(&m_window, BoxKind::Notice, Localized(text));
}

bool CWindowNotifier::AskYesNo(const std::string& text) {
    return ::AskYesNo(&m_window, Localized(text));
}

void CWindowNotifier::ShowProgressPanel(const std::string& label, int range) {
    m_progressPlace = ProgressPlace::Panel;
    m_messageDialog.HideProgress();
    m_panel.ShowProgress(Localized(label), range);
}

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

void CWindowNotifier::ShowMessageDialog(const std::string& text) {
    // A job that shows the message dialog shows its progress there, not under the setup pages.
    if (m_progressPlace == ProgressPlace::Panel) {
        const CTextProgressCtrl& bar = m_panel.ProgressBar();
        m_panel.hide();
        m_messageDialog.SetProgress(bar.maximum());
        for (int step = 0; step < bar.Counter(); ++step)
            m_messageDialog.Step();
        m_progressPlace = ProgressPlace::Dialog;
    }
    m_messageDialog.ShowText(Localized(text));
}

void CWindowNotifier::HideMessageDialog() {
    m_messageDialog.HideDialog();
}
