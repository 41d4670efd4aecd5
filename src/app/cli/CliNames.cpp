// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliNames.h"

#include "PortStates.h"

#include <charconv>
#include <string>

namespace cli_names {

bool ReadNamesAndJson(CliArguments& arguments, std::vector<std::string>& names, bool* json) {
    while (const std::optional<std::string> word = arguments.Next()) {
        if (json != nullptr && *word == "--json")
            *json = arguments.NoValueFor(*word);
        else if (CliArguments::IsOption(*word))
            return arguments.Unknown(*word);
        else
            names.push_back(*word);
    }
    return !arguments.Failed();
}

bool ReadNewName(const std::string& word, CliArguments& arguments, std::string& name) {
    int number = 0;
    const bool com = word.size() > 3 && (word[0] == 'C' || word[0] == 'c') &&
                     (word[1] == 'O' || word[1] == 'o') && (word[2] == 'M' || word[2] == 'm') &&
                     word[3] != '0';
    if (com) {
        const char* digits = word.data() + 3;
        const auto [end, error] = std::from_chars(digits, word.data() + word.size(), number);
        if (error == std::errc() && end == word.data() + word.size() && number >= 1 && number <= VspIdCount) {
            name = "COM" + std::to_string(number);
            return true;
        }
    }
    return arguments.Fail("a port is named COM1 to COM" + std::to_string(VspIdCount) + ", not \"" + word +
                          "\"");
}

QJsonArray ToJson(const std::vector<std::string>& names) {
    QJsonArray array;
    for (const std::string& name : names)
        array.append(QString::fromStdString(name));
    return array;
}

QStringList ToList(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names)
        list << QString::fromStdString(name);
    return list;
}

} // namespace cli_names
