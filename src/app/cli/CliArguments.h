// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

// The words of a command line after the command's name, read one by one. `--option=value` reads as the
// option followed by its value. The first wrong word stops the reading: Error() then tells the user why.
class CliArguments {
public:
    explicit CliArguments(std::vector<std::string> words);

    // The next word; nothing at the end or after an error.
    std::optional<std::string> Next();
    // The value of the option just read (its `=value` or the next word); nothing after an error, which
    // names the option when the value is missing.
    std::optional<std::string> ValueOf(const std::string& option);
    // An option given `=value` that takes none is wrong; call after reading such an option.
    bool NoValueFor(const std::string& option);

    // The words not read yet, as given, for a command that passes them on; reading ends.
    std::vector<std::string> Rest();

    static bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

    // Records the first wrong use; false, so that a parser may `return arguments.Fail(...)`.
    bool Fail(const std::string& why);
    bool Unknown(const std::string& word);
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }

private:
    std::vector<std::string> m_words;
    std::size_t m_next = 0;
    std::optional<std::string> m_attachedValue;
    std::string m_error;
};
