// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SerialLine.h"

#include <QJsonObject>

// The values a monitor is told of an application's serial settings, in words.
namespace line_event_values {

// {"data_bits": 8, "parity": "none", "stop_bits": "1"}.
QJsonObject LineControl(serial::StopBits stopBits, serial::Parity parity, int dataBits);
// {"rts_cts": false, "xon_xoff": false}.
QJsonObject FlowControl(const serial::FlowControl& flow);

} // namespace line_event_values
