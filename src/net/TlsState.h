// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the TLS connection of a TLS link's data socket stands. The values are the codes the logs and the
// port information have always shown.
enum class TlsState : int {
    Idle = 1000,             // no connection, or closed
    HandshakeStarted = 1001, // connected or accepted, the first handshake message not yet processed
    HandshakeRunning = 1002, // handshake messages are being exchanged
    Failed = 1003,           // the handshake failed; the supervision restarts it
    Established = 1004,      // the handshake finished: data may flow
};
