// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliNames.h"

#include "PortNameRules.h"
#include "PortStates.h"

#include <cctype>
#include <string>

namespace cli_names {

bool ReadNamesAndJson(CliArguments& arguments, std::vector<std::string>& names, bool* json) {
    // Next returns nothing both at the end and after an error, so the loop alone cannot tell the
    // two apart; the return below does.
    while (const std::optional<std::string> word = arguments.Next()) {
        // With a null `json`, "--json" falls through to IsOption and is refused as an unknown
        // option.
        if (json != nullptr && *word == "--json")
            *json = arguments.NoValueFor(*word);
        else if (CliArguments::IsOption(*word))
            return arguments.Unknown(*word);
        else
            names.push_back(*word);
    }
    return !arguments.Failed();
}

bool ReadJsonOnly(CliArguments& arguments, bool& json) {
    std::vector<std::string> names;
    if (!ReadNamesAndJson(arguments, names, &json))
        return false;
    // Any name is wrong for such a command; the first one is reported as an unexpected argument.
    return names.empty() || arguments.Unknown(names.front());
}

bool ReadNewName(const std::string& word, CliArguments& arguments, std::string& name) {
    // "com5" names COM5: the store compares names ignoring case, and a port is made in capitals.
    std::string named = word;
    // Only the first three characters are raised: "com5" becomes "COM5", and the rest of the word
    // stays as it was given.
    for (std::size_t at = 0; at < 3 && at < named.size(); ++at)
        named[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(named[at])));
    if (port_name::IsNewName(named)) {
        name = named;
        return true;
    }
    // The message quotes the word as typed, before it was raised.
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
