// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliTargetWords.h"

namespace cli_target_words {

Taken Take(std::vector<std::string>& words) {
    Taken taken;
    bool system = false, user = false;
    bool commandSeen = false;
    std::vector<std::string> rest;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        // "--" itself and every word after it pass on untouched.
        if (word == "--") {
            rest.insert(rest.end(), words.begin() + static_cast<std::ptrdiff_t>(index), words.end());
            break;
        }
        // The match is exact, so "--option=--system" passes through as a value.
        if (word == "--system" || word == "--user") {
            (word == "--system" ? system : user) = true;
            continue;
        }
        rest.push_back(word);
        // The first word without a leading dash is the command; for "run", every later word is
        // kept, so "tolvex run prog --user" leaves "--user" to prog.
        if (!commandSeen && !word.starts_with("-")) {
            commandSeen = true;
            // What `run` starts takes its own words.
            if (word == "run") {
                rest.insert(rest.end(), words.begin() + static_cast<std::ptrdiff_t>(index) + 1, words.end());
                break;
            }
        }
    }
    words = std::move(rest);
    // When both are given, the error is set and no target is chosen; when neither is, the target
    // stays empty.
    if (system && user)
        taken.error = "Give --system or --user, not both.";
    else if (system)
        taken.target = ApiSocketTarget::System();
    else if (user)
        taken.target = ApiSocketTarget::Own();
    return taken;
}

} // namespace cli_target_words
