// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliCommand.h"

#include <QJsonObject>

#include <string>
#include <vector>

// `tolvex monitor NAME... [--hex|--text|--json]`: the bytes passing the ports of the running Tolvex, both
// ways, with the serial line events between them, until Ctrl+C.
class CMonitorCommand : public CliCommand {
public:
    enum class Form { Hex, Text, Json };

    bool Parse(CliArguments& arguments) override;
    int Run() override;

    // The lines a person reads for one line of the monitor stream.
    static std::string Lines(const QJsonObject& record, Form form);

private:
    Form m_form = Form::Hex;
    std::vector<std::string> m_names;
};
