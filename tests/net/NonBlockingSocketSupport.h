// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NonBlockingSocket.h"
#include "SocketAddress.h"

#include <string>
#include <sys/socket.h>

// Appends what the socket holds now to `into`; returns the last Receive's result (0 at the peer's close, < 0
// when nothing more was there or reading failed).
inline int ReceiveAll(NonBlockingSocket& socket, std::string& into) {
    char buffer[256];
    int n;
    while ((n = socket.Receive(buffer, sizeof buffer)) > 0)
        into.append(buffer, static_cast<std::size_t>(n));
    return n;
}

// Makes `listener` listen on a free port of 127.0.0.1 and gives its address; false when a step failed.
inline bool ListenOnLoopback(NonBlockingSocket& listener, sockaddr_storage& address, socklen_t& length) {
    address = SocketAddress("127.0.0.1", 0, length);
    return listener.Create(AF_INET, SOCK_STREAM, 0) &&
           listener.Bind(reinterpret_cast<const sockaddr*>(&address), length) && listener.Listen(1) &&
           ::getsockname(listener.Handle(), reinterpret_cast<sockaddr*>(&address), &length) == 0;
}
