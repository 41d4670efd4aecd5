// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A serial line's framing and flow control as a port device reports them, read by the port record's
// settings text, the RFC 2217 engine and the data pump. The values of Parity and StopBits are those the
// serial preload library sends and the port's trace prints.
namespace serial {

enum class Parity { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

// A pseudo-terminal has one or two; one and a half only comes from a test's port.
enum class StopBits { One = 0, OneAndHalf = 1, Two = 2 };

// The flow control an application set on its port.
struct FlowControl {
    bool ctsOutput = false; // its output waits for CTS
    bool dtrInput = false;  // it holds what it receives by dropping DTR
    bool rtsInput = false;  // it holds what it receives by dropping RTS
    bool xonOutput = false; // its output obeys XON/XOFF
    bool xoffInput = false; // it sends XON/XOFF to hold what it receives

    bool Hardware() const { return ctsOutput || rtsInput; }
    bool Software() const { return xonOutput || xoffInput; }
    // The two words the port's trace prints: the handshake (DTR 0x02, CTS 0x08) and the flow replacement
    // (XON output 0x01, XOFF input 0x02, RTS 0x80).
    int HandshakeWord() const { return (dtrInput ? 0x02 : 0) | (ctsOutput ? 0x08 : 0); }
    int FlowReplaceWord() const {
        return (xonOutput ? 0x01 : 0) | (xoffInput ? 0x02 : 0) | (rtsInput ? 0x80 : 0);
    }
    bool operator==(const FlowControl&) const = default;
};

} // namespace serial
