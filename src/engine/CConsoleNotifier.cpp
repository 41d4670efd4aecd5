// SPDX-License-Identifier: GPL-3.0-or-later
#include "CConsoleNotifier.h"

#include "CVSPLog.h"
#include "ConsoleLine.h"

CConsoleNotifier::CConsoleNotifier(CVSPLog& programLog) : m_programLog(programLog) {}

void CConsoleNotifier::Write(const std::string& text) {
    TellOnConsole(text);
    m_programLog.WriteSystemText("%s\r\n", text.c_str());
}

void CConsoleNotifier::ShowError(const std::string& text) {
    Write(text);
}

void CConsoleNotifier::ShowWarning(const std::string& text) {
    Write(text);
}

void CConsoleNotifier::ShowNotice(const std::string& text) {
    Write(text);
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
