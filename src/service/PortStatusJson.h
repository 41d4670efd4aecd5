// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

class CVSPDataEx;
struct PortStatus;
struct PortView;

// A running port's state as the control socket tells it: its settings, whether it is started, its bypass
// partner, its link, the application that holds it and its byte counters.
namespace port_status_json {

// "state" (LinkStatusCode), "text" (the port list's network state text), "peer" (the far end while the
// link carries data, or null) and "error" (the failure's code, or null).
QJsonObject Link(const PortStatus& status);
// The application holding the port ("pid", "program", "settings"), or null when none does.
QJsonValue Application(CVSPDataEx& port);
// What TLS gives a TLS port's link ("encrypted, not authenticated: ..." for a client that does not verify
// its server, what it verifies it against or why it refused it for one that does; why every handshake
// fails for a server without a usable certificate); null without TLS.
QJsonValue TlsStatus(const CVSPDataEx& port);
// The settings with "running", "link" (of the port's shown status), "tls_status", "application",
// "counters" and "buffers" (the bytes waiting: "port_to_net", "net_to_port", "in_count").
QJsonObject Status(CVSPDataEx& port);

// A status object read back, as a window attached to the running Tolvex shows the port; none when it is
// not one. The images of the row follow from the state, as the engine draws them.
std::optional<PortView> ReadStatus(const QJsonObject& status);

} // namespace port_status_json
