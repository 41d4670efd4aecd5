// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortRules.h"

#include "AddressResolver.h"
#include "PortNameRules.h"

#include <cstring>

namespace port_rules {

namespace {

// Both listen addresses are given and name different addresses, however each is written.
bool ListenOnDifferentAddresses(const CVSPDataBasic& a, const CVSPDataBasic& b) {
    ResolvedAddress first;
    ResolvedAddress second;
    if (!NumericAddress(a.LocalAddr, 0, first) || !NumericAddress(b.LocalAddr, 0, second))
        return false;
    return first.length != second.length || std::memcmp(&first.storage, &second.storage, first.length) != 0;
}

// The listen address's own rules: a numeric address when given, of the server's family, and of the
// family of a host given as an address, whom a UDP port sends from it.
std::optional<MessageId> BrokenListenAddressRule(const CVSPDataBasic& scratch) {
    if (scratch.LocalAddr.empty())
        return std::nullopt;
    ResolvedAddress local;
    if (!NumericAddress(scratch.LocalAddr, 0, local))
        return MessageId::ListenAddressNotNumeric;
    if (scratch.VspMode == PortMode::TcpServer &&
        local.family != (scratch.TcpServerType == ServerFamily::IPv6 ? AF_INET6 : AF_INET))
        return MessageId::ListenAddressNotServerType;
    ResolvedAddress host;
    if (scratch.VspMode == PortMode::Udp && NumericAddress(scratch.PeerName, 0, host) &&
        host.family != local.family)
        return MessageId::ListenAddressNotHostType;
    return std::nullopt;
}

} // namespace

bool SharesLocalPort(const CVSPDataBasic& a, const CVSPDataBasic& b) {
    if (a.VspMode != b.VspMode || a.LocalPort != b.LocalPort)
        return false;
    if (a.VspMode == PortMode::TcpServer ? a.TcpServerType != b.TcpServerType : a.VspMode != PortMode::Udp)
        return false;
    return !ListenOnDifferentAddresses(a, b);
}

std::optional<MessageId> FirstBrokenRule(const CVSPDataBasic& scratch, const ListedPorts& listed) {
    const PortMode mode = scratch.VspMode;
    if ((mode == PortMode::TcpClient || mode == PortMode::Udp) && scratch.PeerName.empty())
        return MessageId::EnterHost;
    if (const auto broken = BrokenListenAddressRule(scratch))
        return broken;
    for (const CVSPDataBasic* other : listed)
        if (other->PortName != scratch.PortName && SharesLocalPort(*other, scratch))
            return MessageId::DuplicatedLocalPort;
    // Both switched on is refused by the RFC 2217 side, with its text.
    if (scratch.TelComUse == 1)
        if (const auto excluded = TelComExcludedBy(scratch))
            return excluded;
    return scratch.SSLUse == 1 ? SslExcludedBy(scratch) : std::nullopt;
}

std::optional<MessageId> TelComExcludedBy(const CVSPDataBasic& settings) {
    if (settings.VspMode == PortMode::Udp)
        return MessageId::TelComWithUdp;
    if (settings.SSLUse == 1)
        return MessageId::TelComWithSsl;
    return std::nullopt;
}

std::optional<MessageId> SslExcludedBy(const CVSPDataBasic& settings) {
    if (settings.VspMode == PortMode::Udp)
        return MessageId::SslWithUdp;
    if (settings.TelComUse == 1)
        return MessageId::SslWithTelCom;
    return std::nullopt;
}

UserMessage NewNameRefusal(const std::string& name, const ListedPorts& listed) {
    if (!port_name::IsKept(name))
        return {MessageId::PortNameNotKept, {name}};
    for (const CVSPDataBasic* other : listed)
        if (port_name::Same(other->PortName, name))
            return MessageId::DuplicatedPortName;
    return {};
}

} // namespace port_rules
