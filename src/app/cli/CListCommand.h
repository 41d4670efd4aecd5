// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliCommand.h"

// `tolvex list [--json]`: the stored ports, with their network state when a Tolvex runs.
class CListCommand : public CliCommand {
public:
    bool Parse(CliArguments& arguments) override;
    int Run() override;

private:
    bool m_json = false;
};

// `tolvex status [NAME...] [--json]`: the live state of the ports of the running Tolvex. With `--check`
// the exit code says whether every named port's link is up.
class CStatusCommand : public CliCommand {
public:
    bool Parse(CliArguments& arguments) override;
    int Run() override;

private:
    int Check();

    bool m_json = false;
    bool m_check = false;
    std::vector<std::string> m_names;
};

// `tolvex watch [--json]`: the running Tolvex's events as they happen, until Ctrl+C.
class CWatchCommand : public CliCommand {
public:
    bool Parse(CliArguments& arguments) override;
    int Run() override;

private:
    bool m_json = false;
};
