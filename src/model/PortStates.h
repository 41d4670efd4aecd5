// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// State of the virtual port (VspState).
enum VspStateCode : int {
    VSP_CLOSED = 1000,
    VSP_OPENED = 1002,
    VSP_ATTACH_FAILED = 1003,
    VSP_STOP = 1004,
};

// State of the network link (SockState). Data flows only in CONNECTED and UDP_OPEN.
enum SockStateCode : int {
    VSP_SOCKET_NOT_CONNECTED = 2000,
    VSP_SOCKET_CONNECTED = 2001,
    VSP_SOCKET_ERROR = 2002,
    VSP_SOCKET_CONNECTING = 2003,
    VSP_SOCKET_LISTENING = 2004,
    VSP_SOCKET_UDP_OPEN = 2005,
    VSP_SOCKET_SSL_HANDSHAKE = 2006,
    VSP_SOCKET_CLOSED = 2007,
};

// Port ids (VspId) name the ports everywhere, one per port: 4,096 of them, so one program serves that many.
constexpr int FirstVspId = 8000;
constexpr int LastVspId = 12095;
constexpr int VspIdCount = LastVspId - FirstVspId + 1;

inline bool IsDataFlowing(int sockState) {
    return sockState == VSP_SOCKET_CONNECTED || sockState == VSP_SOCKET_UDP_OPEN;
}
