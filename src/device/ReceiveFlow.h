// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PortDevice;

// True while the application holds its receive flow: DTR handshake with DTR off, or RTS handshake with
// RTS off. Reads the handshake settings once and a line only when its handshake is on; each read may ask
// the device, so callers ask once per block of bytes, never per byte.
bool ReceiveFlowHeld(PortDevice& device);
