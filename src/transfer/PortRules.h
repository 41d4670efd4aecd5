// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CVSPDataBasic.h"
#include "UserMessage.h"

#include <optional>
#include <string>
#include <vector>

// The rules every port's settings must keep, whether they come from a setup page or a script.
namespace port_rules {

using ListedPorts = std::vector<const CVSPDataBasic*>;

// Whether both ports would listen on the same local port: two UDP ports, or two TCP servers of one
// address family, unless each listens on an address of its own. A TCP client listens on none.
bool SharesLocalPort(const CVSPDataBasic& a, const CVSPDataBasic& b);

// Why the settings' mode and other options exclude the option, nullopt when they let it be switched on:
// what a setup page greys, and the refusal of a port that has it on all the same.
std::optional<MessageId> TelComExcludedBy(const CVSPDataBasic& settings);
std::optional<MessageId> SslExcludedBy(const CVSPDataBasic& settings);

// The first rule the settings break, nullopt when they break none. A listed port of the
// same name is the port itself being changed and is not compared.
std::optional<MessageId> FirstBrokenRule(const CVSPDataBasic& scratch, const ListedPorts& listed);

// Why a new port cannot take the name: the next start would not bring it back, or a listed port has it
// (compared ignoring case, as the store does); empty when it can.
UserMessage NewNameRefusal(const std::string& name, const ListedPorts& listed);

} // namespace port_rules
