// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <set>
#include <string>
#include <sys/types.h>

// A process that holds a device open: its id and its program's name.
struct HoldingProgram {
    pid_t pid = 0;
    std::string name;
};

// For each character device, a program that holds it open; pid 0 and no name when none does. Walks every
// process's descriptors once for all the devices, so it costs tens of milliseconds however many are
// asked for: keep it off the data path.
std::map<dev_t, HoldingProgram> FindProgramsHolding(const std::set<dev_t>& devices);
