// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressResolver.h"
#include "RestoreStaging.h"
#include "StagedPorts.h"
#include "UserMessage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The host names of staged ports, looked up before any of them is made. A port that sends to its host
// must have one the resolver knows, as a port made on a setup page or by `add` must: a file naming one it
// does not know is refused, the port named, before anything is asked or deleted. A script's port also
// takes its host's IPv4 address, as its HostAddr key says; a backup's port keeps the address it was saved
// with.
namespace staged_hosts {

// One host to look up, and the staged ports that name it.
struct Lookup {
    AddressQuery query;
    std::vector<std::size_t> ports; // indexes of the staged ports
};

// What the resolver said of one lookup.
struct Answer {
    int error = 0;     // as ResolveAddress gives it
    uint32_t ipv4 = 0; // network byte order; 0 for any other answer or none
};

// The answer of a lookup that ended with `error` (0 when `found` holds its first address).
Answer AnswerOf(int error, const ResolvedAddress& found);

// The lookups the staged ports need, each host once, in the order the file first names it; none when a
// staged port breaks a rule, since the staging refuses it whatever a name server says.
std::vector<Lookup> Needed(const StagedPorts& staged, const restore_staging::StagedFrom& from);

// Takes the answers, one per lookup in their order: the refusal of the first port (in file order) whose
// host is not known, the port named, with a script's error line after it as a script's other refusals
// have; empty when there is none, and then a script's ports hold their hosts' addresses.
std::vector<UserMessage> Take(StagedPorts& staged, const restore_staging::StagedFrom& from,
                              const std::vector<Lookup>& lookups, const std::vector<Answer>& answers);

// Asks the resolver every lookup, several at once, and waits for all: for a caller with no event loop
// to keep.
std::vector<Answer> LookUpNow(const std::vector<Lookup>& lookups);

} // namespace staged_hosts
