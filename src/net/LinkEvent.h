// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// What happened to a port's link, as the link reports it to the engine.
enum class LinkEventKind {
    Connected,     // a plain client's connect finished
    Accepted,      // a plain server took a client
    TlsStarted,    // TCP is up under a TLS link and its handshake starts
    HandshakeDone, // the TLS handshake finished
    Closed,        // the peer closed, a send failed or the TLS connection ended; error: the close's code
    Failed,        // a socket call or a lookup failed; error: its code
};

struct LinkEvent {
    int vspId = 0;
    LinkEventKind kind = LinkEventKind::Failed;
    // The code of a close or a failure; 0 for the other kinds, and for a clean close.
    int error = 0;
    // The port's LinkSide::linkConnection when it happened: an event about a connection that has been
    // replaced or closed on purpose since is not acted on.
    uint32_t connection = 0;
};
