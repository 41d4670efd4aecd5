// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <compare>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>

// A process that holds a device open: its id and its program's name.
struct HoldingProgram {
    pid_t pid = 0;
    std::string name;
};

// A device node: its device number and the file system it lives on. Device numbers alone are not enough:
// every instance of the pseudo-terminal file system (each container has one) numbers its slaves from 0.
struct DeviceNode {
    dev_t fileSystem = 0;
    dev_t device = 0;
    auto operator<=>(const DeviceNode&) const = default;
};

// For each device node, a program that holds it open; pid 0 and no name when none does. Walks every
// process's descriptors once for all the devices, so it costs tens of milliseconds however many are
// asked for: keep it off the data path.
std::map<DeviceNode, HoldingProgram> FindProgramsHolding(const std::set<DeviceNode>& devices);
