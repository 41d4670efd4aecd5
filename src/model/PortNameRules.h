// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// What a port may be named so that the next start brings it back: the store keeps one key per port under
// its name, compares key names ignoring ASCII case, and loads only keys whose names begin with "COM"
// exactly. Every way of naming a new port (a setup page, a request, a backup, a script) keeps to it.
namespace port_name {

// Ignoring ASCII case, as the store compares key names.
bool Same(const std::string& a, const std::string& b);

// "COM" and what follows, at most 64 bytes in all, each of them a printable ASCII character
// other than a space, "\\" or "/": no name can show like another port's (a trailing space, a letter of
// another alphabet), address a key below another, or carry a control character.
bool IsKept(const std::string& name);

// A name a new port may take: "COM" and a number from 1 to the most ports one program serves, without
// leading zeros, as the window offers them. Restores and scripts keep any name that IsKept.
bool IsNewName(const std::string& name);

// Whether the text holds no control character (NUL, line feed, escape and the like).
bool IsPlain(const std::string& text);

// The name as a message shows it: control characters as \xNN, and no longer than twice the limit.
std::string Shown(const std::string& name);

// Any text with its control characters as \xNN, for a terminal.
std::string Escaped(const std::string& text);

// Why the name cannot be kept, naming it; empty when it can.
std::string Refusal(const std::string& name);

} // namespace port_name
