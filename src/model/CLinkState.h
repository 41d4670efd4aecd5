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

// The one owner of a port's link state: every change is one of the named transitions below, so what can
// bring a port into a state is listed here. Anyone may read it as its code.
//
//   NotConnected      -> Connecting          a client connect started (plain or TLS)
//   NotConnected      -> Listening           a server opened its listening socket
//   NotConnected      -> UdpOpen             a UDP socket was bound
//   Connecting        -> TlsHandshake        TCP is up under a TLS link; a TLS server accepted a client
//   Connecting/Listening/TlsHandshake -> Connected   the connect, the accept or the handshake finished
//   Connected         -> Listening           a server's client left; the server waits for the next one
//   any               -> Error               the link reported a failure
//   any               -> AwaitingReconnect   a client or UDP link went down; the next supervision pass
//                                            reopens it
//   any               -> NotConnected        the link was closed on purpose, or is about to be reopened
class CLinkState {
public:
    // The code stored and displayed (2000 to 2007).
    operator int32_t() const { return static_cast<int32_t>(m_state); }
    LinkState State() const { return m_state; }

    void ConnectStarted() { m_state = LinkState::Connecting; }
    void ListeningStarted() { m_state = LinkState::Listening; }
    void UdpOpened() { m_state = LinkState::UdpOpen; }
    void HandshakeStarted() { m_state = LinkState::TlsHandshake; }
    void LinkUp() { m_state = LinkState::Connected; }
    void LinkFailed() { m_state = LinkState::Error; }
    void LinkLost() { m_state = LinkState::AwaitingReconnect; }
    void Reset() { m_state = LinkState::NotConnected; }

private:
    LinkState m_state = LinkState::NotConnected;
};
