// SPDX-License-Identifier: GPL-3.0-or-later
#include "RestoreStaging.h"

#include "PortNameRules.h"

namespace restore_staging {

// Each rename adds two arguments, the file's name and then the name it is made as, so the message
// takes twice as many arguments as there are renames; two renames give four, in rename order.
UserMessage RenameReports(const std::vector<Rename>& renames) {
    std::vector<std::string> names;
    for (const Rename& rename : renames) {
        names.push_back(rename.fileName);
        names.push_back(rename.madeAs);
    }
    return {MessageId::PortsMadeAs, std::move(names)};
}

// The sum is compared with the limit, so a total equal to PortLimit is still allowed and one more
// is refused. The arguments are the limit, then the listed count, then the adding count.
UserMessage PortLimitRefusal(int listed, int adding) {
    if (listed + adding <= PortLimit)
        return {};
    return {MessageId::PortLimit,
            {std::to_string(PortLimit), std::to_string(listed), std::to_string(adding)}};
}

namespace {

// A staged port is compared with every other staged port. Listed ports are compared only when they
// are kept, because replaced ports are deleted before the staged ones are made.
bool ClashesLocalPort(const CVSPDataBasic& port, const StagedPorts& staged,
                      const port_rules::ListedPorts& listed, bool keepExisting) {
    // A new port never stands for a kept one, whatever their names: both would listen.
    if (keepExisting)
        for (const PortSettings* other : listed)
            if (port_rules::SharesLocalPort(port, *other))
                return true;
    // The port is skipped by address, not by name. Without that skip, every port would clash with
    // its own local port, and staged twins of one name would still be compared.
    for (const auto& other : staged)
        if (other.get() != &port && port_rules::SharesLocalPort(port, *other))
            return true;
    return false;
}

// The first rule a port of a backup breaks, the port named; empty when they break none.
UserMessage BrokenBackupPort(const StagedPorts& staged) {
    // With no listed ports passed, FirstBrokenRule compares nothing across ports. Clashes between
    // ports are checked separately, by FirstLocalPortClash.
    const port_rules::ListedPorts none;
    for (const auto& port : staged) {
        if (std::optional<UserMessage> broken = port_rules::FirstBrokenRule(*port, none)) {
            broken->section = ScriptSection{port->PortName, 0};
            return *broken;
        }
    }
    return {};
}

} // namespace

// Ports are tried in staged order. When two staged ports A and B share a local port, A is
// returned, because A already clashes with B.
const CVSPDataBasic* FirstLocalPortClash(const StagedPorts& staged, const port_rules::ListedPorts& listed,
                                         bool keepExisting) {
    for (const auto& port : staged)
        if (ClashesLocalPort(*port, staged, listed, keepExisting))
            return port.get();
    return nullptr;
}

// For each port in order, the checks run as rules, then local-port clash, then duplicate name. The
// port-specific message comes first and the general ScriptError with its section follows it.
std::vector<UserMessage> ValidateScriptPorts(const StagedPorts& staged, const std::vector<int>& headerLines,
                                             const port_rules::ListedPorts& listed, bool keepExisting) {
    const port_rules::ListedPorts none;
    for (std::size_t index = 0; index < staged.size(); ++index) {
        const auto& port = staged[index];
        // at() throws std::out_of_range when headerLines has fewer entries than staged.
        const ScriptSection section{port->PortName, headerLines.at(index)};
        const UserMessage scriptError(MessageId::ScriptError, {}, section);
        if (const auto broken = port_rules::FirstBrokenRule(*port, none))
            return {*broken, scriptError};
        if (ClashesLocalPort(*port, staged, listed, keepExisting))
            return {MessageId::DuplicatedLocalPort, scriptError};
        // Script twins are refused here, before FixNames in Prepare could rename them.
        for (const auto& other : staged)
            if (other != port && port_name::Same(other->PortName, port->PortName))
                return {UserMessage(MessageId::DuplicatedPortName, {}, section)};
    }
    return {};
}

// Prepare runs this after FixNames, so the names seen here are the renamed ones. COM1→COM2 with
// COM2→COM1 passes; COM1→COM2 with COM2→COM3 refuses COM1.
UserMessage CheckBypassPairs(const StagedPorts& staged, const std::vector<int>& headerLines) {
    for (std::size_t index = 0; index < staged.size(); ++index) {
        const auto& port = staged[index];
        if (!port->Bypass)
            continue;
        // An empty partner, or a partner that is the port itself, can never be paired.
        bool paired = !port->BypassPortName.empty() && !port_name::Same(port->BypassPortName, port->PortName);
        if (paired) {
            // The loop alone decides the pairing once the partner name is usable.
            paired = false;
            for (const auto& other : staged)
                if (other != port && other->Bypass &&
                    port_name::Same(other->PortName, port->BypassPortName) &&
                    port_name::Same(other->BypassPortName, port->PortName))
                    paired = true;
        }
        if (!paired)
            return {MessageId::ScriptError, {}, ScriptSection{port->PortName, headerLines.at(index)}};
    }
    return {};
}

// Each port is checked against portNames as already renamed. With twins COM1 and COM1, the first
// is renamed because the second still has COM1. The second then shares its name with no staged
// port and keeps COM1, unless a listed port has it.
UserMessage FixNames(StagedPorts& staged, const std::function<bool(const std::string&)>& isListed,
                     const FreeNames& names) {
    // Worked out on copies, so that a refusal leaves the staged ports as they were.
    std::vector<std::string> portNames, partnerNames;
    for (const auto& port : staged) {
        portNames.push_back(port->PortName);
        partnerNames.push_back(port->BypassPortName);
    }
    for (std::size_t index = 0; index < staged.size(); ++index) {
        const std::string old = portNames[index];
        bool taken = isListed(old);
        for (std::size_t other = 0; other < staged.size() && !taken; ++other)
            taken = other != index && port_name::Same(portNames[other], old);
        if (!taken) {
            names.blank(old);
            continue;
        }
        // An empty name means none is left. Returning here, before the copy-back, leaves staged
        // untouched.
        const std::string renamed = names.takeLowest();
        if (renamed.empty())
            return {MessageId::NoFreeNameFor, {old}};
        // Only the first bypass port naming the old name follows it, because of the break.
        for (std::size_t other = 0; other < staged.size(); ++other) {
            if (staged[other]->Bypass && port_name::Same(partnerNames[other], old)) {
                partnerNames[other] = renamed;
                break;
            }
        }
        portNames[index] = renamed;
    }
    // Names are written back only after every port has a name.
    for (std::size_t index = 0; index < staged.size(); ++index) {
        staged[index]->PortName = portNames[index];
        staged[index]->BypassPortName = partnerNames[index];
    }
    return {};
}

// The question whether to replace is asked after the limit check and before the rule checks. The
// clash checks depend on whether listed ports are kept.
Preparation Prepare(StagedPorts& staged, const StagedFrom& from, const ListedState& listed,
                    const std::function<bool()>& askReplace, const FreeNames& names) {
    Preparation result;
    // A refusal leaves proceed false and renames empty.
    auto refuse = [&](std::vector<UserMessage> errors) {
        result.errors = std::move(errors);
        return result;
    };
    const int listedCount = static_cast<int>(listed.ports.size());
    // Listed ports count toward the limit even if they would be replaced, since the question has
    // not been asked yet.
    if (UserMessage limit = PortLimitRefusal(listedCount, static_cast<int>(staged.size())); !limit.Empty())
        return refuse({limit});
    // askReplace is not called when no ports are listed.
    result.replaceExisting = listedCount > 0 && askReplace();
    if (from.script) {
        std::vector<UserMessage> broken =
            ValidateScriptPorts(staged, from.headerLines, listed.ports, !result.replaceExisting);
        if (!broken.empty())
            return refuse(std::move(broken));
    } else if (UserMessage broken = BrokenBackupPort(staged); !broken.Empty()) {
        return refuse({broken});
    } else if (const CVSPDataBasic* clash =
                   FirstLocalPortClash(staged, listed.ports, !result.replaceExisting)) {
        return refuse({UserMessage(MessageId::LocalPortClash, {clash->PortName})});
    }
    // Open ports matter only when they would be deleted.
    if (result.replaceExisting && listed.anyOpen())
        return refuse({MessageId::PortInUse});
    // The listed ports stay only without replacing; twins among the staged ports are renamed either way,
    // since two ports of one name cannot both be made.
    const std::function<bool(const std::string&)> noneListed = [](const std::string&) { return false; };
    // File names are taken before FixNames, so the renames are found by comparing afterwards.
    std::vector<std::string> fileNames;
    for (const auto& port : staged)
        fileNames.push_back(port->PortName);
    // When replacing, no listed name counts as taken.
    if (UserMessage refusal =
            FixNames(staged, result.replaceExisting ? noneListed : listed.isListedName, names);
        !refusal.Empty())
        return refuse({refusal});
    if (from.script) {
        if (UserMessage unpaired = CheckBypassPairs(staged, from.headerLines); !unpaired.Empty())
            return refuse({unpaired});
    }
    for (std::size_t index = 0; index < staged.size(); ++index)
        if (staged[index]->PortName != fileNames[index])
            result.renames.push_back({fileNames[index], staged[index]->PortName});
    result.proceed = true;
    return result;
}

} // namespace restore_staging
