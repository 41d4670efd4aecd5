// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Messages a link reports to the port engine; the parameter is the port's VspId.
enum class LinkMessage : int {
    Accepted = 2027,   // a TCP client was accepted (lParam 0)
    Closed = 2028,     // the peer closed (lParam the close error)
    Connected = 2029,  // the client connect or the TLS handshake finished (lParam 0)
    Failed = 2031,     // any failure (lParam the error code)
    TlsStarted = 2032, // TCP up under a TLS link, handshake starting (lParam 0)
};
