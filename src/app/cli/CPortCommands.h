// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliCommand.h"
#include "CliPortOptions.h"

#include <string>
#include <vector>

// `tolvex add [NAME] OPTIONS` and `tolvex set NAME OPTIONS`: a new port, or new settings of one.
class CPortSettingsCommand : public CliCommand {
public:
    explicit CPortSettingsCommand(bool add) : m_add(add) {}
    bool Parse(CliArguments& arguments) override;
    int Run() override;

private:
    const bool m_add;
    std::string m_name;
    CliPortOptions m_options;
};

// `tolvex delete NAME...|--all`, `tolvex start|stop|reset-counters|disconnect NAME...`.
class CNamesCommand : public CliCommand {
public:
    explicit CNamesCommand(std::string command) : m_command(std::move(command)) {}
    bool Parse(CliArguments& arguments) override;
    int Run() override;

private:
    const std::string m_command;
    std::vector<std::string> m_names;
    // delete --all
    bool m_all = false;
};

// `tolvex bypass NAME NAME` and `tolvex bypass --clear NAME`.
class CBypassCommand : public CliCommand {
public:
    bool Parse(CliArguments& arguments) override;
    int Run() override;

private:
    bool m_clear = false;
    std::vector<std::string> m_names;
};

// `tolvex enable|disable NAME...`: the stored start switch.
class CEnableCommand : public CliCommand {
public:
    explicit CEnableCommand(const std::string& command) : m_command(command), m_on(command == "enable") {}
    bool Parse(CliArguments& arguments) override;
    int Run() override;

private:
    const std::string m_command;
    const bool m_on;
    std::vector<std::string> m_names;
};

// `tolvex log|baud-emulation NAME... on|off`.
class CSwitchCommand : public CliCommand {
public:
    explicit CSwitchCommand(std::string command) : m_command(std::move(command)) {}
    bool Parse(CliArguments& arguments) override;
    int Run() override;

private:
    const std::string m_command;
    std::vector<std::string> m_names;
    bool m_on = false;
};
