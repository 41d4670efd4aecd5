// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>

// What every client of the control socket does with its requests, the command line's and the window's.
namespace api_request {

// Writes the request as one line; `passedFile` (when not -1) goes with its first byte. False once the
// socket is broken.
bool SendLine(int socket, const QJsonObject& request, int passedFile);

// The answer to a request the running Tolvex will never answer: it closed the connection first.
QJsonObject BrokenReply();

} // namespace api_request
