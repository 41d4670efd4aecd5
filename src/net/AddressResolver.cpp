// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddressResolver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>

int ResolveAddress(const AddressQuery& query, ResolvedAddress& result) {
    // Checked here so an out-of-range port fails with EAI_SERVICE before any lookup.
    if (query.port < 0 || query.port > std::numeric_limits<uint16_t>::max())
        return EAI_SERVICE;
    addrinfo hints{};
    hints.ai_family = query.family;
    hints.ai_socktype = query.socketType;
    hints.ai_protocol = query.protocol;
    hints.ai_flags = query.flags;
    const std::string service = std::to_string(query.port);
    addrinfo* found = nullptr;
    const int code =
        ::getaddrinfo(query.host.empty() ? nullptr : query.host.c_str(), service.c_str(), &hints, &found);
    if (code != 0)
        return code == EAI_SYSTEM && errno != 0 ? errno : code;
    // Frees the whole list on each return below; only the first entry is read.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    // An address longer than the storage would overflow the copy, so it is refused as EAI_FAMILY.
    if (found->ai_addrlen > sizeof result.storage)
        return EAI_FAMILY;
    result.family = found->ai_family;
    result.socketType = found->ai_socktype;
    result.protocol = found->ai_protocol;
    // Zeroed first so the bytes past `length` hold nothing left from an earlier result.
    result.storage = {};
    std::memcpy(&result.storage, found->ai_addr, found->ai_addrlen);
    result.length = found->ai_addrlen;
    return 0;
}

bool NumericAddress(const std::string& text, int port, ResolvedAddress& result) {
    // Longer than any IPv6 text with an interface name as its scope.
    constexpr std::size_t LongestAddressChars = INET6_ADDRSTRLEN + IF_NAMESIZE;
    // Longer text cannot be a numeric address, so it is refused without a call.
    if (text.empty() || text.size() > LongestAddressChars || port < 0 ||
        port > std::numeric_limits<uint16_t>::max())
        return false;
    sockaddr_in ipv4{};
    // inet_pton takes the four decimal parts alone, unlike the resolver's "127.1" or "0x7f.0.0.1".
    if (::inet_pton(AF_INET, text.c_str(), &ipv4.sin_addr) == 1) {
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(static_cast<uint16_t>(port));
        // Cleared so socketType and protocol read 0; ResolveLocalAddress fills them in.
        result = {};
        result.family = AF_INET;
        std::memcpy(&result.storage, &ipv4, sizeof ipv4);
        result.length = sizeof ipv4;
        return true;
    }
    // Every IPv6 text holds a colon; without one, as in a host name, the resolver is never called.
    if (text.find(':') == std::string::npos)
        return false;
    // AI_NUMERICHOST keeps getaddrinfo from asking a name server; it also parses a "%scope" such
    // as "fe80::1%eth0".
    return ResolveAddress({text, port, AF_INET6, 0, 0, AI_NUMERICHOST}, result) == 0;
}

int ResolveLocalAddress(const std::string& localAddress, int port, int family, int socketType, int protocol,
                        ResolvedAddress& result) {
    if (localAddress.empty())
        return ResolveAddress({"", port, family, socketType, protocol, AI_PASSIVE | AI_NUMERICHOST}, result);
    ResolvedAddress local;
    if (!NumericAddress(localAddress, port, local))
        return EAI_NONAME;
    // For example, "::1" given for an AF_INET socket fails here.
    if (local.family != family)
        return EAI_FAMILY;
    local.socketType = socketType;
    local.protocol = protocol;
    result = local;
    return 0;
}

uint32_t Ipv4AddressOf(const ResolvedAddress& address) {
    if (address.family != AF_INET)
        return 0;
    return reinterpret_cast<const sockaddr_in*>(address.Address())->sin_addr.s_addr;
}

std::string FormatRemoteAddress(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN + 16];
    if (address->sa_family == AF_INET) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&ipv4->sin_addr);
        std::snprintf(text, sizeof text, "%d.%d.%d.%d:%d", bytes[0], bytes[1], bytes[2], bytes[3],
                      ntohs(ipv4->sin_port));
        return text;
    }
    if (address->sa_family == AF_INET6) {
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
        char host[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET6, &ipv6->sin6_addr, host, sizeof host);
        std::snprintf(text, sizeof text, "[%s]:%d", host, ntohs(ipv6->sin6_port));
        return text;
    }
    return {};
}
