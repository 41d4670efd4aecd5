// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamSocketOptions.h"

#include "NonBlockingSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace {

constexpr int KeepAliveIdleSeconds = 10;
constexpr int KeepAliveIntervalSeconds = 1;

} // namespace

void SetStreamSocketOptions(NonBlockingSocket& socket, bool keepAlive) {
    // Keep-alive is set to 0 explicitly when `keepAlive` is false. The idle and interval timings
    // are written only when it is on, and TCP_NODELAY is set either way.
    socket.SetOption(SOL_SOCKET, SO_KEEPALIVE, keepAlive ? 1 : 0);
    if (keepAlive) {
        socket.SetOption(IPPROTO_TCP, TCP_KEEPIDLE, KeepAliveIdleSeconds);
        socket.SetOption(IPPROTO_TCP, TCP_KEEPINTVL, KeepAliveIntervalSeconds);
    }
    socket.SetOption(IPPROTO_TCP, TCP_NODELAY, 1);
}
