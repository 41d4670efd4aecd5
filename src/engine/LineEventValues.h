// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>

// The values a monitor is told of an application's serial settings, in words rather than the virtual
// port's codes.
namespace line_event_values {

// {"data_bits": 8, "parity": "none", "stop_bits": "1"}.
QJsonObject LineControl(int stopBits, int parity, int wordLength);
// {"rts_cts": false, "xon_xoff": false}.
QJsonObject FlowControl(int handshake, int flowReplace);

} // namespace line_event_values
