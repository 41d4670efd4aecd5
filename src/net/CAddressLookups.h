// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CAddressLookup.h"

#include <memory>
#include <vector>

// Lookups of several requests at once, each answered through the event loop as CAddressLookup answers
// one. Destroyed, it gives up those still running, so no answer reaches an owner that is gone. An answer
// must not start another lookup here.
class CAddressLookups {
public:
    void Start(const AddressQuery& query, CAddressLookup::Done done);

private:
    // Finished lookups go at the next Start.
    std::vector<std::unique_ptr<CAddressLookup>> m_lookups;
};
