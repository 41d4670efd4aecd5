// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CVSPDataBasic.h"

#include <string>
#include <vector>

// The rules every port's settings must keep, whether they come from a setup page or a script.
namespace port_rules {

inline constexpr const char* EnterHost = "Please enter host IP address/name.";
inline constexpr const char* DuplicatedLocalPort = "The local port number is duplicated.";
inline constexpr const char* TelComWithUdp = "Telnet COM Port Control(RFC2217) option can't use with UDP.";
inline constexpr const char* TelComWithSsl = "Telnet COM Port Control(RFC2217) option can't use with SSL.";
inline constexpr const char* SslWithUdp = "SSL can't use with UDP.";
inline constexpr const char* SslWithTelCom =
    "SSL can\u2019t use with Telnet COM Port Control(RFC2217) option.";
inline constexpr const char* ListenAddressNotNumeric =
    "Please enter the listen address as an IPv4 or IPv6 address, or leave it empty to listen on every "
    "address.";
inline constexpr const char* ListenAddressNotServerType =
    "The listen address must be an IPv4 address for an IPv4 server and an IPv6 address for an IPv6 server.";
inline constexpr const char* ListenAddressNotHostType =
    "The listen address and the host address must both be IPv4 or both be IPv6.";

using ListedPorts = std::vector<const CVSPDataBasic*>;

// Whether both ports would listen on the same local port: two UDP ports, or two TCP servers of one
// address family, unless each listens on an address of its own. A TCP client listens on none.
bool SharesLocalPort(const CVSPDataBasic& a, const CVSPDataBasic& b);

// Why the settings' mode and other options exclude the option, nullptr when they let it be switched on:
// what a setup page greys, and the refusal of a port that has it on all the same.
const char* TelComExcludedBy(const CVSPDataBasic& settings);
const char* SslExcludedBy(const CVSPDataBasic& settings);

// The text of the first rule the settings break, nullptr when they break none. A listed port of the
// same name is the port itself being changed and is not compared.
const char* FirstBrokenRule(const CVSPDataBasic& scratch, const ListedPorts& listed);

// Why a new port cannot take the name: the next start would not bring it back, or a listed port has it
// (compared ignoring case, as the store does); empty when it can.
std::string NewNameRefusal(const std::string& name, const ListedPorts& listed);

} // namespace port_rules
