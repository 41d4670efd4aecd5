// SPDX-License-Identifier: GPL-3.0-or-later
#include "CNotifierRelay.h"

void CNotifierRelay::ShowError(const std::string& text) {
    if (m_target)
        m_target->ShowError(text);
}

void CNotifierRelay::ShowWarning(const std::string& text) {
    if (m_target)
        m_target->ShowWarning(text);
}

void CNotifierRelay::ShowNotice(const std::string& text) {
    if (m_target)
        m_target->ShowNotice(text);
}

bool CNotifierRelay::AskYesNo(const std::string& text) {
    return m_target && m_target->AskYesNo(text);
}

void CNotifierRelay::ShowProgressPanel(const std::string& label, int range) {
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

void CNotifierRelay::ShowMessageDialog(const std::string& text) {
    if (m_target)
        m_target->ShowMessageDialog(text);
}

void CNotifierRelay::HideMessageDialog() {
    if (m_target)
        m_target->HideMessageDialog();
}
