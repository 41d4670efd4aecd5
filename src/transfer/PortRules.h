// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CVSPDataBasic.h"
#include "UserMessage.h"

#include <optional>
#include <string>
#include <vector>

// The rules every port's settings must keep, whether they come from a setup page or a script.
namespace port_rules {

using ListedPorts = std::vector<const PortSettings*>;

// Whether both ports would listen on the same local port: two UDP ports, or two TCP servers of one
// address family, unless each listens on an address of its own. A TCP client listens on none.
bool SharesLocalPort(const PortSettings& a, const PortSettings& b);

// Why the settings' mode and other options exclude the option, nullopt when they let it be switched on:
// what a setup page greys, and the refusal of a port that has it on all the same.
std::optional<MessageId> TelComExcludedBy(const PortSettings& settings);
std::optional<MessageId> SslExcludedBy(const PortSettings& settings);

// The first rule the settings break, nullopt when they break none: the text rules, then the rules
// between settings. A listed port of the same name is the port itself being changed and is not compared.
std::optional<UserMessage> FirstBrokenRule(const PortSettings& scratch, const ListedPorts& listed);

// Why a text setting cannot be taken as it is (a control character, or longer than its row allows);
// nullopt when every text can.
std::optional<UserMessage> BrokenTextRule(const PortSettings& settings);

// Why a new port cannot take the name: the next start would not bring it back, or a listed port has it
// (compared ignoring case, as the store does); empty when it can.
UserMessage NewNameRefusal(const std::string& name, const ListedPorts& listed);

// The refusal of a port that sends to a host the resolver does not know (`resolverError`, as
// ResolveAddress gives it): the port named, then the resolver's text on one line. Every surface words
// it so.
UserMessage UnknownHostRefusal(const std::string& portName, int resolverError);

} // namespace port_rules
