// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliArguments.h"

#include <memory>
#include <string>

// One job of the command line (`tolvex list`, `tolvex add`, ...): reads its own words, then runs.
class CliCommand {
public:
    virtual ~CliCommand() = default;
    // Reads the words after the command's name; false when they are wrong (the arguments say why).
    virtual bool Parse(CliArguments& arguments) = 0;
    // The process's exit code.
    virtual int Run() = 0;
};

// What `tolvex --help` and `tolvex help COMMAND` tell of a command, and how it is made.
struct CliCommandInfo {
    const char* name;
    // The command's words, as in "list [--json]".
    const char* synopsis;
    // What it does, in a few lines.
    const char* help;
    std::unique_ptr<CliCommand> (*make)(const std::string& name);
};
