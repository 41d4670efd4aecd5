// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SerialLine.h"

#include <optional>

// A serial line's settings as the port reports them.
struct LineSettings {
    int baudRate = 9600; // 0 when the application set B0 (hang up)
    int dataBits = 8;
    serial::Parity parity = serial::Parity::None;
    serial::StopBits stopBits = serial::StopBits::One; // one or two: a pseudo-terminal has no one and a half
    bool rtsCtsFlow = false;
    bool xonOutput = false; // IXON: the application's output obeys XON/XOFF
    bool xoffInput = false; // IXOFF: the application sends XON/XOFF
    bool extproc = false;
    // The application asked the kernel to work on what it receives (lines, CR/NL translation, XON/XOFF,
    // signals, echo...). EXTPROC would switch all of that off.
    bool inputProcessing = false;

    // RTS/CTS flow control both ways; a pseudo-terminal has no DTR handshake.
    serial::FlowControl Flow() const {
        return {
            .ctsOutput = rtsCtsFlow, .rtsInput = rtsCtsFlow, .xonOutput = xonOutput, .xoffInput = xoffInput};
    }
    // Bits one character takes on the wire: start, data, parity, stop.
    int BitsPerCharacter() const {
        return 1 + dataBits + (parity != serial::Parity::None ? 1 : 0) +
               (stopBits == serial::StopBits::Two ? 2 : 1);
    }

    bool SameFraming(const LineSettings& o) const {
        return dataBits == o.dataBits && parity == o.parity && stopBits == o.stopBits;
    }
    bool SameFlow(const LineSettings& o) const {
        return rtsCtsFlow == o.rtsCtsFlow && xonOutput == o.xonOutput && xoffInput == o.xoffInput;
    }
    bool operator==(const LineSettings&) const = default;
};

// The terminal settings behind `fd`; on a pseudo-terminal master those of its slave. Any rate, including
// ones set with BOTHER, is read as a number.
std::optional<LineSettings> ReadLineSettings(int fd);
// Puts the slave of master `fd` into the state a serial port has before anyone configures it: raw, no
// echo, 9600 baud, 8N1, receiver on, plus EXTPROC so that every settings change is reported in packet mode.
bool ApplyRawDefaults(int fd);
// Sets or clears EXTPROC without touching anything else the application chose.
bool SetExtproc(int fd, bool on);
