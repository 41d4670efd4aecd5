// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortRules.h"
#include "PortStates.h"
#include "StagedPorts.h"
#include "UserMessage.h"

#include <functional>
#include <string>
#include <vector>

// The checks and fixes staged ports go through before any of them is created, whether they were read
// from a backup file or a script. Each refusal leaves the staged ports as they were.
namespace restore_staging {

// As many ports as the program serves.
constexpr int PortLimit = VspIdCount;

// The refusal when the listed ports and the new ones would exceed the port limit; empty otherwise.
UserMessage PortLimitRefusal(int listed, int adding);

// The first staged port that would listen on the local port of another staged port or, when they are
// kept, of a listed port; nullptr when none would.
const CVSPDataBasic* FirstLocalPortClash(const StagedPorts& staged, const port_rules::ListedPorts& listed,
                                         bool keepExisting);

// The messages of the first script port that breaks a rule, in the order they are shown; empty when
// every port is fine. The listed ports are compared only when they are kept. `headerLines` holds the
// line of each staged port's section header, for the messages.
std::vector<UserMessage> ValidateScriptPorts(const StagedPorts& staged, const std::vector<int>& headerLines,
                                             const port_rules::ListedPorts& listed, bool keepExisting);

// The refusal of the first bypass port whose partner is not in the staged ports naming it back; empty
// when every pair is complete.
UserMessage CheckBypassPairs(const StagedPorts& staged, const std::vector<int>& headerLines);

// Where renamed ports take their new names from: the lowest free name (taken by the call; empty when
// none is left), and blanking a name that is now in use.
struct FreeNames {
    std::function<std::string()> takeLowest;
    std::function<void(const std::string&)> blank;
};

// Renames every staged port whose name a listed port (`isListed`) or another staged port has, to the
// lowest free name, and points the first bypass port naming the old name to the new one. Returns the
// refusal when no free name is left, with the staged ports unchanged.
UserMessage FixNames(StagedPorts& staged, const std::function<bool(const std::string&)>& isListed,
                     const FreeNames& names);

// What the checks know of the ports already there.
struct ListedState {
    // In display order.
    port_rules::ListedPorts ports;
    // Whether a listed port has the name, compared ignoring case.
    std::function<bool(const std::string&)> isListedName;
    // Whether an application holds any listed port open.
    std::function<bool()> anyOpen;
};

// What the staged ports were read from: a backup file, or a script whose sections begin on the
// `headerLines`, one per staged port.
struct StagedFrom {
    static StagedFrom BackupFile() { return {}; }
    static StagedFrom Script(std::vector<int> headerLines) { return {true, std::move(headerLines)}; }

    bool script = false;
    std::vector<int> headerLines;
};

// A staged port made under another name than its file gives it.
struct Rename {
    std::string fileName;
    std::string madeAs;
};

// What the user is told of the renames ("COM1 of the file is made as COM3", one line each, in file order).
UserMessage RenameReports(const std::vector<Rename>& renames);

struct Preparation {
    bool proceed = false;
    // The listed ports are deleted before the staged ones are created.
    bool replaceExisting = false;
    // Why the staged ports are refused, shown in this order.
    std::vector<UserMessage> errors;
    // The staged ports whose names were taken, in file order.
    std::vector<Rename> renames;
};

// Every check between reading the ports and creating them: the port limit, the question whether the
// listed ports are to be replaced (asked only when there are any), the rules of the ports, ports in
// use, the renaming of taken names and the bypass pairs of scripts.
Preparation Prepare(StagedPorts& staged, const StagedFrom& from, const ListedState& listed,
                    const std::function<bool()>& askReplace, const FreeNames& names);

} // namespace restore_staging
