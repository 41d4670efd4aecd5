// SPDX-License-Identifier: GPL-3.0-or-later
#include "CConsoleNotifier.h"

#include "CVSPLog.h"

CConsoleNotifier::CConsoleNotifier(CVSPLog& programLog) : m_programLog(programLog) {}

// Every text that reaches the log goes through here, one line per message.
void CConsoleNotifier::WriteToLog(const UserMessage& message) {
    m_programLog.WriteSystemText("%s\r\n", EnglishText(message).c_str());
}

// Standard error gets the severity's priority; the log line carries only the text.
void CConsoleNotifier::Tell(Severity severity, const UserMessage& message) {
    TellOnConsole(EnglishText(message), ConsolePriorityOf(severity));
    WriteToLog(message);
}

// The question is logged for the record, then answered Yes without waiting for anyone.
bool CConsoleNotifier::AskYesNo(const UserMessage& question) {
    WriteToLog(question);
    return true;
}

void CConsoleNotifier::ShowProgressPanel(const UserMessage&, int) {}

void CConsoleNotifier::AdvanceProgress() {}

void CConsoleNotifier::HideProgressPanel() {}

// A dialog has nothing to show on a console, so only its text is logged.
void CConsoleNotifier::ShowMessageDialog(const UserMessage& message) {
    WriteToLog(message);
}

void CConsoleNotifier::HideMessageDialog() {}
