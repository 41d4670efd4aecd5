// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliTargetWords.h"

#include <optional>
#include <string>
#include <vector>

// The command line's jobs: `tolvex COMMAND ...`, `tolvex help [COMMAND]`, `tolvex COMMAND --help`, and the
// older options `--list`, `--backup FILE`, `--restore FILE`, `--script FILE` and `--replace`, which name the
// same commands. Exit codes: 0 done, 1 refused or failed, 2 wrong usage.
class CCommandLine {
public:
    // The words after the program's name.
    explicit CCommandLine(std::vector<std::string> words);

    // Whether the words ask for a job rather than for the program (window or --headless).
    bool Requested() const;
    // Runs the job; the exit code.
    int Run();

    // The commands with their words, for `tolvex --help`.
    static std::string CommandsHelp();

private:
    // The words of an older option turned into its command's; false when they cannot be.
    bool TranslateOlderOptions(std::string& why);
    int Help(const std::string& command) const;

    std::vector<std::string> m_words;
    // --system or --user, taken out of the words.
    cli_target_words::Taken m_target;
};
