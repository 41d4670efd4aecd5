// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

class CVSPDataBasic;
class CVSPDataEx;

// A running port's state as the control socket tells it: its settings, whether it is started, its bypass
// partner, its link, the application that holds it and its byte counters.
namespace port_status_json {

// The code of the link's state: "stopped", "not_connected", "connecting", "handshake", "listening",
// "connected", "open" (UDP), "waiting" (down, reopened by the next supervision pass), "failed".
QString LinkStateCode(const CVSPDataBasic& port);
// "state", "text" (the port list's network state text) and "peer" (the connected peer, or null).
QJsonObject Link(const CVSPDataBasic& port);
// The application holding the port ("pid", "program", "settings"), or null when none does.
QJsonValue Application(CVSPDataEx& port);
// What TLS gives a TLS port's link ("encrypted, not authenticated: ..." for a client, whose server is not
// verified; why every handshake fails for a server without a usable certificate); null without TLS.
QJsonValue TlsStatus(const CVSPDataBasic& port);
QJsonObject Status(CVSPDataEx& port);

} // namespace port_status_json
