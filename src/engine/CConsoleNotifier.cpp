// SPDX-License-Identifier: GPL-3.0-or-later
#include "CConsoleNotifier.h"

#include "CVSPLog.h"

CConsoleNotifier::CConsoleNotifier(CVSPLog& programLog) : m_programLog(programLog) {}

void CConsoleNotifier::Write(const std::string& text, ConsolePriority priority) {
    TellOnConsole(text, priority);
    m_programLog.WriteSystemText("%s\r\n", text.c_str());
}

void CConsoleNotifier::ShowError(const std::string& text) {
    Write(text, ConsolePriority::Error);
}

void CConsoleNotifier::ShowWarning(const std::string& text) {
    Write(text, ConsolePriority::Warning);
}

void CConsoleNotifier::ShowNotice(const std::string& text) {
    Write(text, ConsolePriority::Notice);
}

bool CConsoleNotifier::AskYesNo(const std::string& text) {
    m_programLog.WriteSystemText("%s\r\n", text.c_str());
    return true;
}

void CConsoleNotifier::ShowProgressPanel(const std::string&, int) {}

void CConsoleNotifier::AdvanceProgress() {}

void CConsoleNotifier::HideProgressPanel() {}

void CConsoleNotifier::ShowMessageDialog(const std::string& text) {
    m_programLog.WriteSystemText("%s\r\n", text.c_str());
}

void CConsoleNotifier::HideMessageDialog() {}
