// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineEventValues.h"

namespace line_event_values {
namespace {

const char* ParityName(serial::Parity parity) {
    switch (parity) {
    case serial::Parity::Odd:
        return "odd";
    case serial::Parity::Even:
        return "even";
    case serial::Parity::Mark:
        return "mark";
    case serial::Parity::Space:
        return "space";
    // Every value without its own case above reads as "none".
    default:
        return "none";
    }
}

const char* StopBitsName(serial::StopBits stopBits) {
    switch (stopBits) {
    case serial::StopBits::OneAndHalf:
        return "1.5";
    case serial::StopBits::Two:
        return "2";
    // Every value without its own case above reads as "1".
    default:
        return "1";
    }
}

} // namespace

// Parity and stop bits go out as words, so a monitor need not know the enum's numbers. Data bits
// go out as the number passed.
QJsonObject LineControl(serial::StopBits stopBits, serial::Parity parity, int dataBits) {
    return {{"data_bits", dataBits},
            {"parity", QLatin1String(ParityName(parity))},
            {"stop_bits", QLatin1String(StopBitsName(stopBits))}};
}

QJsonObject FlowControl(const serial::FlowControl& flow) {
    // The two keys are separate booleans, read from the setting's Hardware() and Software()
    // answers.
    return {{"rts_cts", flow.Hardware()}, {"xon_xoff", flow.Software()}};
}

} // namespace line_event_values
