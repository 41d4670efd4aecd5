// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CUserNotifier.h"

#include <string>

// How much a line on standard error matters, as syslog ranks it.
enum class ConsolePriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// What the program tells on standard error, with its window or without: one line per event (a port made,
// a change of its link, a port removed, a refusal), so that a terminal or a service's journal follows
// the ports. A text of several lines is told line by line, without its empty lines and carriage returns.
// In a service's journal each line starts with its priority ("<3>"), which systemd takes off and keeps,
// so that `journalctl -p warning` finds the refusals; elsewhere the lines are plain.
void TellOnConsole(const std::string& text, ConsolePriority priority);

// The priority a message box of the kind has on standard error.
inline ConsolePriority ConsolePriorityOf(CUserNotifier::Severity severity) {
    switch (severity) {
    case CUserNotifier::Severity::Error:
        return ConsolePriority::Error;
    case CUserNotifier::Severity::Warning:
        return ConsolePriority::Warning;
    case CUserNotifier::Severity::Notice:
        break;
    }
    return ConsolePriority::Notice;
}
