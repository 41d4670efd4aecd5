// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The codes in which a virtual port reports its line settings (CVsportax1's getters and events), read by
// the port record's settings text, the RFC 2217 engine and the data pump.
namespace serial {

// Stop bits (GetStopBits).
constexpr int OneStopBit = 0;
constexpr int OneAndHalfStopBits = 1;
constexpr int TwoStopBits = 2;

// Parity (GetParity).
constexpr int NoParity = 0;
constexpr int OddParity = 1;
constexpr int EvenParity = 2;
constexpr int MarkParity = 3;
constexpr int SpaceParity = 4;

// Bits of the handshake word (GetHandshake).
constexpr int DtrHandshakeBit = 0x02;
constexpr int CtsHandshakeBit = 0x08;

// Bits of the flow-replace word (GetFlowReplace).
constexpr int XonOutputBit = 0x01; // the application's output obeys XON/XOFF
constexpr int XoffInputBit = 0x02; // the application sends XON/XOFF
constexpr int RtsHandshakeBit = 0x80;

} // namespace serial
