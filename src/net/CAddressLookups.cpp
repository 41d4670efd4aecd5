// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAddressLookups.h"

// Finished lookups go first; the new one is stored before Start, since a numeric address answers
// inside Start.
void CAddressLookups::Start(const AddressQuery& query, CAddressLookup::Done done) {
    std::erase_if(m_lookups,
                  [](const std::unique_ptr<CAddressLookup>& lookup) { return !lookup->IsRunning(); });
    auto lookup = std::make_unique<CAddressLookup>();
    CAddressLookup& started = *lookup;
    m_lookups.push_back(std::move(lookup));
    started.Start(query, std::move(done));
}
