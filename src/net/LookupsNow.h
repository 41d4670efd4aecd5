// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressResolver.h"

#include <cstddef>
#include <vector>

// What the resolver said of one query: 0 and the first address, or its error (see ResolveAddress).
struct LookupAnswer {
    int error = 0;
    ResolvedAddress address;
};

// How many hosts LookUpEachNow asks the resolver for at once.
inline constexpr std::size_t kLookupsAtOnce = 8;

// Asks the resolver in use (CAddressLookup::CurrentResolver) each query and waits for every answer: for a
// caller with no event loop to keep. Up to kLookupsAtOnce are asked at once, so hosts whose name server
// does not answer cost about one resolver timeout together, not one each. The answers are in the queries'
// order.
std::vector<LookupAnswer> LookUpEachNow(const std::vector<AddressQuery>& queries);
