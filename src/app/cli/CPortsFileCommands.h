// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliCommand.h"

#include <string>

// `tolvex export [FILE]`: the ports as a script, to standard output or FILE.
class CExportCommand : public CliCommand {
public:
    bool Parse(CliArguments& arguments) override;
    int Run() override;

private:
    std::string m_path;
};

// `tolvex apply FILE [--prune] [--dry-run]`: makes the ports match a script, printing the plan.
class CApplyCommand : public CliCommand {
public:
    bool Parse(CliArguments& arguments) override;
    int Run() override;

private:
    std::string m_path;
    bool m_prune = false;
    bool m_dryRun = false;
};
