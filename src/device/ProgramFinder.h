// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <sys/types.h>

// A process that holds a device open: its id and its program's name.
struct HoldingProgram {
    pid_t pid = 0;
    std::string name;
};

// A program that holds the character device `device` open; pid 0 and no name when none does. Walks
// every process's descriptors, so it costs tens of milliseconds: keep it off the data path.
HoldingProgram FindProgramHolding(dev_t device);
