// SPDX-License-Identifier: GPL-3.0-or-later
#include "LookupsNow.h"

#include "CAddressLookup.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

std::vector<LookupAnswer> LookUpEachNow(const std::vector<AddressQuery>& queries) {
    std::vector<LookupAnswer> answers(queries.size());
    const CAddressLookup::Resolver resolver = CAddressLookup::CurrentResolver();
    std::atomic<std::size_t> next = 0;
    // Each asker takes the next query nobody has taken; every answer has a slot of its own.
    const auto ask = [&] {
        for (std::size_t index = next++; index < queries.size(); index = next++)
            answers[index].error = resolver(queries[index], answers[index].address);
    };
    std::vector<std::thread> askers;
    const std::size_t helpers = std::min(queries.size(), kLookupsAtOnce) - (queries.empty() ? 0 : 1);
    for (std::size_t count = 0; count < helpers; ++count) {
        try {
            askers.emplace_back(ask);
        } catch (const std::system_error&) {
            // No thread to spare: the askers there are take the rest.
            break;
        }
    }
    ask();
    for (std::thread& asker : askers)
        asker.join();
    return answers;
}
