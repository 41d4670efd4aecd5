// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CVSPDataBasic.h"

#include <functional>
#include <string>
#include <vector>

// How ports are joined in and released from data-bypass pairs, on the records alone (whoever holds the
// records stores the changed ones and links their runtime partners).
namespace bypass_pairs {

using FindPort = std::function<CVSPDataBasic*(const std::string& name)>;

// Releases the port from its pair. Only a partner that names the port back is released with it: a store
// edited by hand may hold one-sided names, and another pair must not be broken by them. The records
// changed, the port first.
std::vector<CVSPDataBasic*> Release(CVSPDataBasic& port, const FindPort& find);

// Joins two different ports; a port belongs to one pair at a time, so earlier partners are released
// first. The records changed.
std::vector<CVSPDataBasic*> Join(CVSPDataBasic& first, CVSPDataBasic& second, const FindPort& find);

} // namespace bypass_pairs
