// SPDX-License-Identifier: GPL-3.0-or-later
#include "RestoreStaging.h"

#include "PortNameRules.h"
#include "ScriptFile.h"
#include "TransferTexts.h"

#include <cstdio>
#include <string_view>

namespace restore_staging {

namespace {

std::string Format(const char* format, const std::string& text) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, text.c_str());
    return buffer;
}

constexpr std::string_view RenameMiddle = " of the file is made as ";

} // namespace

std::string RenameReport(const Rename& rename) {
    return rename.fileName + std::string(RenameMiddle) + rename.madeAs;
}

std::optional<Rename> SplitRenameReport(const std::string& line) {
    const std::size_t middle = line.find(RenameMiddle);
    if (middle == std::string::npos || middle == 0 ||
        line.find(RenameMiddle, middle + 1) != std::string::npos)
        return std::nullopt;
    Rename rename{line.substr(0, middle), line.substr(middle + RenameMiddle.size())};
    if (rename.madeAs.empty() || rename.fileName.find('\n') != std::string::npos ||
        rename.madeAs.find('\n') != std::string::npos)
        return std::nullopt;
    return rename;
}

std::string RenameReports(const std::vector<Rename>& renames) {
    std::string reports;
    for (const Rename& rename : renames)
        reports += (reports.empty() ? "" : "\n") + RenameReport(rename);
    return reports;
}

std::string PortLimitRefusal(int listed, int adding) {
    if (listed + adding <= PortLimit)
        return {};
    char text[512];
    std::snprintf(text, sizeof text, transfer_text::PortLimitFormat, PortLimit, listed, adding);
    return text;
}

namespace {

bool ClashesLocalPort(const CVSPDataBasic& port, const StagedPorts& staged,
                      const port_rules::ListedPorts& listed, bool keepExisting) {
    // A new port never stands for a kept one, whatever their names: both would listen.
    if (keepExisting)
        for (const CVSPDataBasic* other : listed)
            if (port_rules::SharesLocalPort(port, *other))
                return true;
    for (const auto& other : staged)
        if (other.get() != &port && port_rules::SharesLocalPort(port, *other))
            return true;
    return false;
}

} // namespace

const CVSPDataBasic* FirstLocalPortClash(const StagedPorts& staged, const port_rules::ListedPorts& listed,
                                         bool keepExisting) {
    for (const auto& port : staged)
        if (ClashesLocalPort(*port, staged, listed, keepExisting))
            return port.get();
    return nullptr;
}

std::vector<std::string> ValidateScriptPorts(const StagedPorts& staged, const std::vector<int>& headerLines,
                                             const port_rules::ListedPorts& listed, bool keepExisting) {
    const port_rules::ListedPorts none;
    for (std::size_t index = 0; index < staged.size(); ++index) {
        const auto& port = staged[index];
        const std::string prefix = script_file::SectionPrefix(port->PortName, headerLines.at(index));
        if (const char* broken = port_rules::FirstBrokenRule(*port, none))
            return {broken, prefix + transfer_text::ScriptError};
        if (ClashesLocalPort(*port, staged, listed, keepExisting))
            return {port_rules::DuplicatedLocalPort, prefix + transfer_text::ScriptError};
        for (const auto& other : staged)
            if (other != port && port_name::Same(other->PortName, port->PortName))
                return {prefix + transfer_text::DuplicatedPortName};
    }
    return {};
}

std::string CheckBypassPairs(const StagedPorts& staged, const std::vector<int>& headerLines) {
    for (std::size_t index = 0; index < staged.size(); ++index) {
        const auto& port = staged[index];
        if (port->Bypass != 1)
            continue;
        bool paired = !port->BypassPortName.empty() && !port_name::Same(port->BypassPortName, port->PortName);
        if (paired) {
            paired = false;
            for (const auto& other : staged)
                if (other != port && other->Bypass == 1 &&
                    port_name::Same(other->PortName, port->BypassPortName) &&
                    port_name::Same(other->BypassPortName, port->PortName))
                    paired = true;
        }
        if (!paired)
            return script_file::SectionPrefix(port->PortName, headerLines.at(index)) +
                   transfer_text::ScriptError;
    }
    return {};
}

std::string FixNames(StagedPorts& staged, const std::function<bool(const std::string&)>& isListed,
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
        const std::string renamed = names.takeLowest();
        if (renamed.empty())
            return Format(transfer_text::NoFreeNameFormat, old);
        for (std::size_t other = 0; other < staged.size(); ++other) {
            if (staged[other]->Bypass == 1 && port_name::Same(partnerNames[other], old)) {
                partnerNames[other] = renamed;
                break;
            }
        }
        portNames[index] = renamed;
    }
    for (std::size_t index = 0; index < staged.size(); ++index) {
        staged[index]->PortName = portNames[index];
        staged[index]->BypassPortName = partnerNames[index];
    }
    return {};
}

Preparation Prepare(StagedPorts& staged, const StagedFrom& from, const ListedState& listed,
                    const std::function<bool()>& askReplace, const FreeNames& names) {
    Preparation result;
    auto refuse = [&](std::vector<std::string> errors) {
        result.errors = std::move(errors);
        return result;
    };
    const int listedCount = static_cast<int>(listed.ports.size());
    if (std::string limit = PortLimitRefusal(listedCount, static_cast<int>(staged.size())); !limit.empty())
        return refuse({limit});
    result.replaceExisting = listedCount > 0 && askReplace();
    if (from.script) {
        std::vector<std::string> broken =
            ValidateScriptPorts(staged, from.headerLines, listed.ports, !result.replaceExisting);
        if (!broken.empty())
            return refuse(std::move(broken));
    } else if (const CVSPDataBasic* clash =
                   FirstLocalPortClash(staged, listed.ports, !result.replaceExisting)) {
        return refuse({"[" + clash->PortName + "] " + port_rules::DuplicatedLocalPort});
    }
    if (result.replaceExisting && listed.anyOpen())
        return refuse({transfer_text::PortInUse});
    // The listed ports stay only without replacing; twins among the staged ports are renamed either way,
    // since two ports of one name cannot both be made.
    const std::function<bool(const std::string&)> noneListed = [](const std::string&) { return false; };
    std::vector<std::string> fileNames;
    for (const auto& port : staged)
        fileNames.push_back(port->PortName);
    if (std::string refusal =
            FixNames(staged, result.replaceExisting ? noneListed : listed.isListedName, names);
        !refusal.empty())
        return refuse({refusal});
    if (from.script) {
        if (std::string unpaired = CheckBypassPairs(staged, from.headerLines); !unpaired.empty())
            return refuse({unpaired});
    }
    for (std::size_t index = 0; index < staged.size(); ++index)
        if (staged[index]->PortName != fileNames[index])
            result.renames.push_back({fileNames[index], staged[index]->PortName});
    result.proceed = true;
    return result;
}

} // namespace restore_staging
