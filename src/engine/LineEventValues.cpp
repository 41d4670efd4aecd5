// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineEventValues.h"

#include "SerialLineCodes.h"

namespace line_event_values {
namespace {

const char* ParityName(int parity) {
    switch (parity) {
    case serial::OddParity:
        return "odd";
    case serial::EvenParity:
        return "even";
    case serial::MarkParity:
        return "mark";
    case serial::SpaceParity:
        return "space";
    default:
        return "none";
    }
}

const char* StopBitsName(int stopBits) {
    switch (stopBits) {
    case serial::OneAndHalfStopBits:
        return "1.5";
    case serial::TwoStopBits:
        return "2";
    default:
        return "1";
    }
}

} // namespace

QJsonObject LineControl(int stopBits, int parity, int wordLength) {
    return {{"data_bits", wordLength},
            {"parity", QLatin1String(ParityName(parity))},
            {"stop_bits", QLatin1String(StopBitsName(stopBits))}};
}

QJsonObject FlowControl(int handshake, int flowReplace) {
    const bool hardware =
        (handshake & serial::CtsHandshakeBit) != 0 || (flowReplace & serial::RtsHandshakeBit) != 0;
    const bool software = (flowReplace & (serial::XonOutputBit | serial::XoffInputBit)) != 0;
    return {{"rts_cts", hardware}, {"xon_xoff", software}};
}

} // namespace line_event_values
