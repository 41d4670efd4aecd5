// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortRules.h"

#include "AddressResolver.h"
#include "PortNameRules.h"
#include "TransferTexts.h"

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
const char* BrokenListenAddressRule(const CVSPDataBasic& scratch) {
    if (scratch.LocalAddr.empty())
        return nullptr;
    ResolvedAddress local;
    if (!NumericAddress(scratch.LocalAddr, 0, local))
        return ListenAddressNotNumeric;
    if (scratch.VspMode == vsp_mode::TcpServer &&
        local.family != (scratch.TcpServerType == 1 ? AF_INET6 : AF_INET))
        return ListenAddressNotServerType;
    ResolvedAddress host;
    if (scratch.VspMode == vsp_mode::Udp && NumericAddress(scratch.PeerName, 0, host) &&
        host.family != local.family)
        return ListenAddressNotHostType;
    return nullptr;
}

} // namespace

bool SharesLocalPort(const CVSPDataBasic& a, const CVSPDataBasic& b) {
    if (a.VspMode != b.VspMode || a.LocalPort != b.LocalPort)
        return false;
    if (a.VspMode == vsp_mode::TcpServer ? a.TcpServerType != b.TcpServerType : a.VspMode != vsp_mode::Udp)
        return false;
    return !ListenOnDifferentAddresses(a, b);
}

const char* FirstBrokenRule(const CVSPDataBasic& scratch, const ListedPorts& listed) {
    const int mode = scratch.VspMode;
    if ((mode == vsp_mode::TcpClient || mode == vsp_mode::Udp) && scratch.PeerName.empty())
        return EnterHost;
    if (const char* broken = BrokenListenAddressRule(scratch))
        return broken;
    for (const CVSPDataBasic* other : listed)
        if (other->PortName != scratch.PortName && SharesLocalPort(*other, scratch))
            return DuplicatedLocalPort;
    // Both switched on is refused by the RFC 2217 side, with its text.
    if (const char* excluded = scratch.TelComUse == 1 ? TelComExcludedBy(scratch) : nullptr)
        return excluded;
    return scratch.SSLUse == 1 ? SslExcludedBy(scratch) : nullptr;
}

const char* TelComExcludedBy(const CVSPDataBasic& settings) {
    if (settings.VspMode == vsp_mode::Udp)
        return TelComWithUdp;
    return settings.SSLUse == 1 ? TelComWithSsl : nullptr;
}

const char* SslExcludedBy(const CVSPDataBasic& settings) {
    if (settings.VspMode == vsp_mode::Udp)
        return SslWithUdp;
    return settings.TelComUse == 1 ? SslWithTelCom : nullptr;
}

std::string NewNameRefusal(const std::string& name, const ListedPorts& listed) {
    if (std::string refusal = port_name::Refusal(name); !refusal.empty())
        return refusal;
    for (const CVSPDataBasic* other : listed)
        if (port_name::Same(other->PortName, name))
            return transfer_text::DuplicatedPortName;
    return {};
}

} // namespace port_rules
