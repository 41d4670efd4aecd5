// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortRules.h"

#include "AddressResolver.h"
#include "ErrorText.h"
#include "PortFields.h"
#include "PortNameRules.h"

#include <cstring>

namespace port_rules {

namespace {

// Both listen addresses are given and name different addresses, however each is written.
bool ListenOnDifferentAddresses(const PortSettings& a, const PortSettings& b) {
    ResolvedAddress first;
    ResolvedAddress second;
    // When either address is empty or not numeric, the two ports are treated as possibly on the
    // same address, so a shared port still counts.
    if (!NumericAddress(a.LocalAddr, 0, first) || !NumericAddress(b.LocalAddr, 0, second))
        return false;
    return first.length != second.length || std::memcmp(&first.storage, &second.storage, first.length) != 0;
}

// The listen address's own rules: a numeric address when given, of the server's family, and of the
// family of a host given as an address, whom a UDP port sends from it.
std::optional<MessageId> BrokenListenAddressRule(const PortSettings& scratch) {
    if (scratch.LocalAddr.empty())
        return std::nullopt;
    ResolvedAddress local;
    if (!NumericAddress(scratch.LocalAddr, 0, local))
        return MessageId::ListenAddressNotNumeric;
    // A TCP server's listen address must be of the family its TcpServerType names.
    if (scratch.VspMode == PortMode::TcpServer &&
        local.family != (scratch.TcpServerType == ServerFamily::IPv6 ? AF_INET6 : AF_INET))
        return MessageId::ListenAddressNotServerType;
    ResolvedAddress host;
    // For UDP only a host given as a numeric address is checked; a host name passes here.
    if (scratch.VspMode == PortMode::Udp && NumericAddress(scratch.PeerName, 0, host) &&
        host.family != local.family)
        return MessageId::ListenAddressNotHostType;
    return std::nullopt;
}

bool IsTlsTrust(const std::string& text) {
    // Accepted trust texts are empty, the SystemTrustStore text, or an absolute path.
    return text.empty() || text == SystemTrustStore || text.starts_with('/');
}

} // namespace

bool SharesLocalPort(const PortSettings& a, const PortSettings& b) {
    // Ports of different modes or local ports never share.
    if (a.VspMode != b.VspMode || a.LocalPort != b.LocalPort)
        return false;
    // TCP servers share only within one family, TCP clients never share, and UDP ports of the same
    // port do.
    if (a.VspMode == PortMode::TcpServer ? a.TcpServerType != b.TcpServerType : a.VspMode != PortMode::Udp)
        return false;
    return !ListenOnDifferentAddresses(a, b);
}

std::optional<UserMessage> BrokenTextRule(const PortSettings& settings) {
    // Only labelled text fields are checked, and the first broken field decides the message.
    for (const port_fields::Field& field : port_fields::All()) {
        if (!field.IsText() || field.label == nullptr)
            continue;
        const std::string& text = field.Text(settings);
        if ((field.checks & port_fields::PlainText) != 0 && !port_name::IsPlain(text))
            return UserMessage(MessageId::TextNotPlain, {field.label});
        // maxBytes counts bytes, so UTF-8 text of many-byte characters reaches it before that many
        // characters.
        if (text.size() > field.maxBytes)
            return UserMessage(MessageId::TextTooLong, {field.label, std::to_string(field.maxBytes)});
        if ((field.checks & port_fields::TlsTrustCheck) != 0 && !IsTlsTrust(text))
            return UserMessage(MessageId::TlsTrustNotChoice);
    }
    return std::nullopt;
}

// The order of the checks decides which message is shown when several rules are broken.
std::optional<UserMessage> FirstBrokenRule(const PortSettings& scratch, const ListedPorts& listed) {
    if (auto broken = BrokenTextRule(scratch))
        return broken;
    const PortMode mode = scratch.VspMode;
    // A TCP server needs no host, while a client and UDP do.
    if ((mode == PortMode::TcpClient || mode == PortMode::Udp) && scratch.PeerName.empty())
        return MessageId::EnterHost;
    if (const auto broken = BrokenListenAddressRule(scratch))
        return *broken;
    // A listed port with the same name is taken as the port being edited and skipped.
    for (const PortSettings* other : listed)
        if (other->PortName != scratch.PortName && SharesLocalPort(*other, scratch))
            return MessageId::DuplicatedLocalPort;
    // Both switched on is refused by the RFC 2217 side, with its text.
    if (scratch.TelComUse)
        if (const auto excluded = TelComExcludedBy(scratch))
            return *excluded;
    if (scratch.SSLUse)
        if (const auto excluded = SslExcludedBy(scratch))
            return *excluded;
    // Asking for a far-end format needs RFC 2217, which is what would carry it.
    if (!scratch.TelComUse && AsksFarEndFormat(scratch))
        return MessageId::FarEndWithoutTelCom;
    return std::nullopt;
}

std::optional<MessageId> TelComExcludedBy(const PortSettings& settings) {
    // UDP is checked first, so a UDP port with TLS on gets the UDP message rather than the TLS
    // one.
    if (settings.VspMode == PortMode::Udp)
        return MessageId::TelComWithUdp;
    if (settings.SSLUse)
        return MessageId::TelComWithSsl;
    return std::nullopt;
}

std::optional<MessageId> SslExcludedBy(const PortSettings& settings) {
    // As in TelComExcludedBy, UDP wins over the other option.
    if (settings.VspMode == PortMode::Udp)
        return MessageId::SslWithUdp;
    if (settings.TelComUse)
        return MessageId::SslWithTelCom;
    return std::nullopt;
}

UserMessage NewNameRefusal(const std::string& name, const ListedPorts& listed) {
    // The name checks come in this order, and a default UserMessage is returned when the name
    // passes all of them.
    if (!port_name::IsKept(name))
        return {MessageId::PortNameNotKept, {name}};
    if (!port_name::IsNewName(name))
        return {MessageId::PortNameNotNew, {name}};
    // Names compare with port_name::Same, the same comparison the port box uses.
    for (const PortSettings* other : listed)
        if (port_name::Same(other->PortName, name))
            return MessageId::DuplicatedPortName;
    return {};
}

UserMessage UnknownHostRefusal(const std::string& portName, int resolverError) {
    std::string text = SystemErrorText(resolverError);
    // Only one trailing newline is removed before the text goes into the message.
    if (text.ends_with('\n'))
        text.pop_back();
    // The message is shown as the resolver's text, tied to the port's section.
    return {MessageId::AsItIs, {std::move(text)}, ScriptSection{portName, 0}};
}

} // namespace port_rules
