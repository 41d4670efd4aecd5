// SPDX-License-Identifier: GPL-3.0-or-later
#include "StagedHosts.h"

#include "LookupsNow.h"
#include "PortRules.h"

#include <algorithm>

namespace staged_hosts {

namespace {

// A script's port takes the address of any host it names; the others need one only to send to it.
bool NeedsLookup(const CVSPDataBasic& port, const restore_staging::StagedFrom& from) {
    // A port with an empty PeerName is never looked up, whatever the file kind; otherwise a
    // script's port is looked up whenever it names a host, and any other port only when HasPeer
    // holds.
    return !port.PeerName.empty() && (from.script || port.HasPeer());
}

} // namespace

Answer AnswerOf(int error, const ResolvedAddress& found) {
    // The address is read from `found` only when error is 0, so every failed lookup carries ipv4 0
    // and no failure can be taken for an address.
    return {error, error == 0 ? Ipv4AddressOf(found) : 0};
}

std::vector<Lookup> Needed(const StagedPorts& staged, const restore_staging::StagedFrom& from) {
    // An empty ListedPorts makes FirstBrokenRule judge each staged port on its own, not against
    // ports already made.
    const port_rules::ListedPorts none;
    const bool anyBroken = std::any_of(staged.begin(), staged.end(), [&none](const auto& port) {
        return port_rules::FirstBrokenRule(*port, none).has_value();
    });
    std::vector<Lookup> lookups;
    // One broken port leaves the result empty, so no name server is asked at all.
    if (anyBroken)
        return lookups;
    for (std::size_t index = 0; index < staged.size(); ++index) {
        const CVSPDataBasic& port = *staged[index];
        if (!NeedsLookup(port, from))
            continue;
        // A linear search keeps each host in the order the file first names it. Example: ports 0
        // and 2 naming "a" and port 1 naming "b" give the lookups a:[0,2] and b:[1].
        const auto same = std::find_if(lookups.begin(), lookups.end(), [&port](const Lookup& lookup) {
            return lookup.query.host == port.PeerName;
        });
        if (same != lookups.end()) {
            same->ports.push_back(index);
            continue;
        }
        Lookup lookup;
        lookup.query.host = port.PeerName;
        lookup.ports.push_back(index);
        lookups.push_back(std::move(lookup));
    }
    return lookups;
}

std::vector<UserMessage> Take(StagedPorts& staged, const restore_staging::StagedFrom& from,
                              const std::vector<Lookup>& lookups, const std::vector<Answer>& answers) {
    // answerOf maps each staged index to the answer of the lookup that lists it, and stays null
    // for ports not looked up. Lookups or answers past the shorter of the two lists are ignored.
    // at() throws if a lookup lists an index past the staged ports.
    std::vector<const Answer*> answerOf(staged.size(), nullptr);
    for (std::size_t lookup = 0; lookup < lookups.size() && lookup < answers.size(); ++lookup)
        for (std::size_t index : lookups[lookup].ports)
            answerOf.at(index) = &answers[lookup];
    for (std::size_t index = 0; index < staged.size(); ++index) {
        const CVSPDataBasic& port = *staged[index];
        const Answer* answer = answerOf[index];
        // Only a failed lookup of a port for which HasPeer holds is refused. A script's port that
        // names a failed host but fails HasPeer goes on, and below it takes that answer's ipv4,
        // which is 0 when AnswerOf made it.
        if (answer == nullptr || answer->error == 0 || !port.HasPeer())
            continue;
        UserMessage refusal = port_rules::UnknownHostRefusal(port.PortName, answer->error);
        // A backup's refusal has no section, and the scan stops at the first failing port.
        if (!from.script)
            return {refusal};
        // headerLines is read by staged index, so it needs an entry for every port that is
        // refused; at() throws otherwise.
        const ScriptSection section{port.PortName, from.headerLines.at(index)};
        refusal.section = section;
        return {refusal, UserMessage(MessageId::ScriptError, {}, section)};
    }
    // Addresses are written only after every port has passed, so a refused script leaves all
    // staged ports as they were.
    if (from.script)
        for (std::size_t index = 0; index < staged.size(); ++index)
            if (answerOf[index] != nullptr)
                staged[index]->PeerIp = answerOf[index]->ipv4;
    return {};
}

std::vector<Answer> LookUpNow(const std::vector<Lookup>& lookups) {
    std::vector<AddressQuery> queries;
    for (const Lookup& lookup : lookups)
        queries.push_back(lookup.query);
    std::vector<Answer> answers;
    // The answers keep the order LookUpEachNow returns them in, and Take pairs them with the
    // lookups by position.
    for (const LookupAnswer& answer : LookUpEachNow(queries))
        answers.push_back(AnswerOf(answer.error, answer.address));
    return answers;
}

} // namespace staged_hosts
