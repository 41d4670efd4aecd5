// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CVSPDataBasic.h"
#include "PortSettings.h"

#include <QJsonObject>
#include <QString>

#include <string>

// A port's settings as the JSON object of the control socket and the command line's --json output:
// "name", "mode" ("tcp_client", "tcp_server", "udp"), "host", "host_port", "local_address", "local_port",
// "ipv6", "tls", "rfc2217", "sync", "baud_emulation", "log", "far_end" ("7E" or null), "comment" and
// "bypass_partner" (a name or null).
namespace port_json {

inline constexpr const char* BadRequest = "bad_request";
inline constexpr const char* OutOfRange = "out_of_range";

QJsonObject Settings(const PortSettings& port);

// The far-end line format as text: data bits 5 to 8 then parity N, O, E, M or S ("7E"); either part alone
// when only one is set; empty when the converter keeps its own.
QString FarEndText(const PortSettings& port);
// Reads such a text (case of the parity letter ignored) into the two store values; false when it is not one.
bool ReadFarEnd(const QString& text, uint8_t& dataBits, uint8_t& parity);

// Why a settings object was not taken: a code of the control socket and the text a user should see.
struct Refusal {
    std::string code;
    std::string message;
    bool IsRefused() const { return !code.empty(); }
};

// Sets the fields the object holds on the port and leaves the others. "name" is taken only when
// `nameAllowed`, "bypass_partner" never (pairs have commands of their own). An unknown field, a wrong
// type or a value out of range is refused and the port is left as it was.
Refusal Apply(const QJsonObject& fields, bool nameAllowed, PortSettings& port);
// Reads the settings of an object the program wrote (Settings, or a status object of api.sock): every
// field it holds, the partner and a net port of 0 included, other keys left aside.
Refusal Read(const QJsonObject& object, PortSettings& port);

// The settings of a port as a reply of list or status tells them, its bypass partner with them; the
// fields of a reply that are no settings (the link, the counters) are passed over.
PortSettings FromReply(const QJsonObject& port);

} // namespace port_json
