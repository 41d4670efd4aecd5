#pragma once

class CVsportax1;

// Bits of the application's flow-control words that let it hold what it receives.
constexpr int HANDSHAKE_DTR = 0x02;    // in GetHandshake: DTR handshake
constexpr int FLOW_REPLACE_RTS = 0x80; // in GetFlowReplace: RTS handshake

// True while the application holds its receive flow: DTR handshake with DTR off, or RTS handshake with
// RTS off. Reads the handshake settings once and a line only when its handshake is on; each read may ask
// the device, so callers ask once per block of bytes, never per byte.
bool ReceiveFlowHeld(CVsportax1& device);
