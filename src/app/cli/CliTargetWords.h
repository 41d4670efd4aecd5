// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ApiSocketTarget.h"

#include <optional>
#include <string>
#include <vector>

// `--system` and `--user`, which choose the Tolvex a command goes to as they choose systemctl's manager,
// before the command's name or among its words (not after `--`, nor in what `run` runs). Taken out of the
// words; a value that reads as one is given as `--option=--system`.
namespace cli_target_words {

struct Taken {
    // The target chosen; none when neither word was given.
    std::optional<ApiSocketTarget> target;
    // Set when both were given.
    std::string error;
};

Taken Take(std::vector<std::string>& words);

} // namespace cli_target_words
