// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortStates.h"

#include <cstdint>

// A port's network link state, named. The values are the SockState codes, which stay what the store,
// the port list and the logs show.
enum class LinkState : int32_t {
    NotConnected = VSP_SOCKET_NOT_CONNECTED,
    Connected = VSP_SOCKET_CONNECTED,
    Error = VSP_SOCKET_ERROR,
    Connecting = VSP_SOCKET_CONNECTING,
    Listening = VSP_SOCKET_LISTENING,
    UdpOpen = VSP_SOCKET_UDP_OPEN,
    TlsHandshake = VSP_SOCKET_SSL_HANDSHAKE,
    AwaitingReconnect = VSP_SOCKET_CLOSED,
};

// A port's link state, which changes only by the transitions listed here; anyone may read it as its code.
//
//   NotConnected/Error/AwaitingReconnect -> Connecting   a client connect (or its peer's lookup) started
//   NotConnected/Error/AwaitingReconnect -> Listening    a server opened its listening socket
//   NotConnected/Error/AwaitingReconnect/Connecting -> UdpOpen   a UDP socket was bound (after the lookup)
//   Connecting        -> TlsHandshake        TCP is up under a TLS client
//   Listening/Error   -> TlsHandshake        a TLS server accepted a client (its last one may have failed)
//   Connecting        -> Connected           a plain client's connect finished
//   Listening/Error   -> Connected           a plain server accepted a client
//   TlsHandshake      -> Connected           the TLS handshake finished
//   Connected/TlsHandshake -> Listening      a server's client left; the server waits for the next one
//   any               -> Error               the link reported a failure
//   any               -> AwaitingReconnect   a client or UDP link went down; the next supervision pass
//                                            reopens it
//   any               -> NotConnected        the link was closed on purpose, or is about to be reopened
// Entering the state the link is in changes nothing and is no transition.
class CLinkState {
public:
    // The code stored and displayed (2000 to 2007).
    operator int32_t() const { return static_cast<int32_t>(m_state); }
    LinkState State() const { return m_state; }

    // True when the table lists the change from `from` to `to`.
    static bool Allows(LinkState from, LinkState to);
    // Takes the change when the table lists it; false, leaving the state as it is, when it does not.
    bool Enter(LinkState to);

private:
    LinkState m_state = LinkState::NotConnected;
};
