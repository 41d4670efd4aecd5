// SPDX-License-Identifier: GPL-3.0-or-later
#include "BypassPairs.h"

#include <algorithm>

namespace bypass_pairs {

namespace {

// Keeps each record once, in first-seen order, so Join reports a port that was released twice only
// once.
void Add(std::vector<CVSPDataBasic*>& changed, CVSPDataBasic* port) {
    if (std::find(changed.begin(), changed.end(), port) == changed.end())
        changed.push_back(port);
}

} // namespace

std::vector<CVSPDataBasic*> Release(CVSPDataBasic& port, const FindPort& find) {
    std::vector<CVSPDataBasic*> changed{&port};
    CVSPDataBasic* partner = port.BypassPortName.empty() ? nullptr : find(port.BypassPortName);
    // A partner that is the port itself, or that names some other port, is left alone.
    if (partner && partner != &port && find(partner->BypassPortName) == &port) {
        partner->Bypass = false;
        partner->BypassPortName.clear();
        changed.push_back(partner);
    }
    port.Bypass = false;
    port.BypassPortName.clear();
    return changed;
}

std::vector<CVSPDataBasic*> Join(CVSPDataBasic& first, CVSPDataBasic& second, const FindPort& find) {
    std::vector<CVSPDataBasic*> changed;
    // For example, if A is paired with B and C with D, Join(A, C) releases both old pairs and
    // reports A, B, C and D; if A and C were already partners, releasing C finds nothing more to
    // change.
    for (CVSPDataBasic* port : {&first, &second})
        for (CVSPDataBasic* released : Release(*port, find))
            Add(changed, released);
    first.Bypass = second.Bypass = true;
    first.BypassPortName = second.PortName;
    second.BypassPortName = first.PortName;
    return changed;
}

} // namespace bypass_pairs
