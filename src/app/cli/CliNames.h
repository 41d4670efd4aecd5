// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliArguments.h"

#include <QJsonArray>
#include <QStringList>

#include <string>
#include <vector>

// Port names on the command line.
namespace cli_names {

// Reads the words left: `--json` sets `json` when it is given, every other word that is no option is a
// name. False when a word is wrong (the arguments say why).
bool ReadNamesAndJson(CliArguments& arguments, std::vector<std::string>& names, bool* json);
// Reads the words left of a command that takes no name: `--json` alone.
bool ReadJsonOnly(CliArguments& arguments, bool& json);
// A name `add` may give a new port: COM1 to COM4096, one name for each port the program serves (any case; it
// is kept in capitals). False after telling the arguments why.
bool ReadNewName(const std::string& word, CliArguments& arguments, std::string& name);

QJsonArray ToJson(const std::vector<std::string>& names);
QStringList ToList(const std::vector<std::string>& names);

} // namespace cli_names
