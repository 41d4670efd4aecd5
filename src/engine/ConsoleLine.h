// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// What the program tells on standard error, with its window or without: one line per event (a port made,
// a change of its link, a port removed, a refusal), so that a terminal or a service's journal follows
// the ports. A text of several lines is told line by line, without its empty lines and carriage returns.
void TellOnConsole(const std::string& text);
