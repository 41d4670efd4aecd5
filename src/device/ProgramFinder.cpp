// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramFinder.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// The wanted devices among those the process holds that have no program yet.
std::set<DeviceNode> HeldDevices(const std::filesystem::path& fdDirectory,
                                 const std::set<DeviceNode>& wanted) {
    // Maps device nodes to a process holding them by scanning /proc: each all-digit entry's fd
    // directory is stat'ed, and character devices matching a still-wanted node are credited to
    // that process. A node leaves the wanted set once found, so the scan stops early when all have
    // holders, and nodes never found get an empty entry.
    std::set<DeviceNode> held;
    std::error_code error;
    // An fd directory that cannot be opened sets `error` and yields no entries, leaving the set
    // empty.
    for (const auto& fd : std::filesystem::directory_iterator(fdDirectory, error)) {
        struct stat target {};
        if (stat(fd.path().c_str(), &target) != 0 || !S_ISCHR(target.st_mode))
            continue;
        const DeviceNode node{target.st_dev, target.st_rdev};
        if (wanted.contains(node))
            held.insert(node);
    }
    return held;
}

std::string ProgramName(const std::filesystem::path& processDirectory) {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink(processDirectory / "exe", error);
    if (!error && !executable.empty())
        return executable.filename().string();
    // Another user's process: its executable is hidden, its short name is not.
    std::ifstream comm(processDirectory / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace

std::map<DeviceNode, HoldingProgram> FindProgramsHolding(const std::set<DeviceNode>& devices) {
    std::map<DeviceNode, HoldingProgram> found;
    std::set<DeviceNode> wanted = devices;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        if (wanted.empty())
            break;
        const std::string pid = process.path().filename().string();
        // Entries such as "self" are skipped: only all-digit names are process ids.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::set<DeviceNode> held = HeldDevices(process.path() / "fd", wanted);
        if (held.empty())
            continue;
        const HoldingProgram program{static_cast<pid_t>(std::stol(pid)), ProgramName(process.path())};
        for (const DeviceNode& device : held) {
            // The first process found holding a device keeps it; erasing it from wanted stops
            // later processes claiming it.
            found[device] = program;
            wanted.erase(device);
        }
    }
    for (const DeviceNode& device : wanted)
        found[device] = {};
    return found;
}
