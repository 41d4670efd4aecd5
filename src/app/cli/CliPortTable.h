// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include <string>

// The plain output of `list`, `status` and `watch`, made from the same JSON objects as their --json output.
namespace cli_port_table {

// One port per line: name, mode, peer or listen address, options, and with `live` the network state; the
// comment last.
void PrintList(const QJsonArray& ports, bool live);
// One port per line: name, network state, connected peer, the application that holds the port and its
// serial settings, and the byte counters.
void PrintStatus(const QJsonArray& ports);
// One event: time, port, what happened.
std::string EventLine(const QJsonObject& event);

} // namespace cli_port_table
