// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// What a port may be named so that the next start brings it back: the store keeps one key per port under
// its name, compares key names ignoring ASCII case, and loads only keys whose names begin with "COM"
// exactly. Every way of naming a new port (a setup page, a request, a backup, a script) keeps to it.
namespace port_name {

// Ignoring ASCII case, as the store compares key names.
bool Same(const std::string& a, const std::string& b);

// Begins with "COM", at most 64 bytes, none of them a key or path separator or a control character.
bool IsKept(const std::string& name);

// The name as a message shows it: control characters as \xNN, and no longer than twice the limit.
std::string Shown(const std::string& name);

// Why the name cannot be kept, naming it; empty when it can.
std::string Refusal(const std::string& name);

} // namespace port_name
