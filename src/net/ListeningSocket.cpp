// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListeningSocket.h"

#include "AddressResolver.h"
#include "NonBlockingSocket.h"
#include "StreamSocketOptions.h"

#include <netdb.h>
#include <netinet/in.h>

namespace {

// Reads the error code before closing, so the caller gets the code of the call that failed and the
// listener is left closed.
int CloseWithError(NonBlockingSocket& listener) {
    const int error = listener.LastError();
    listener.Close();
    return error;
}

} // namespace

int OpenListeningSocket(NonBlockingSocket& listener, const std::string& localAddress, int localPort,
                        int serverType, bool keepAlive) {
    // Only server type 1 selects IPv6; every other value, not just 0, gives IPv4.
    const int family = serverType == 1 ? AF_INET6 : AF_INET;
    ResolvedAddress local;
    if (const int error =
            ResolveLocalAddress(localAddress, localPort, family, SOCK_STREAM, IPPROTO_TCP, local))
        return error;
    // A failed Create leaves no descriptor to close, so its error returns directly; failures after
    // it go through CloseWithError.
    if (!listener.Create(local.family, local.socketType, local.protocol))
        return listener.LastError();
    if ((family == AF_INET6 && !listener.SetOption(IPPROTO_IPV6, IPV6_V6ONLY, 1)) ||
        !listener.SetOption(SOL_SOCKET, SO_REUSEADDR, 1) || !listener.Bind(local.Address(), local.length))
        return CloseWithError(listener);
    SetStreamSocketOptions(listener, keepAlive);
    if (!listener.Listen(ListenBacklog))
        return CloseWithError(listener);
    return 0;
}
