// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliArguments.h"

CliArguments::CliArguments(std::vector<std::string> words) : m_words(std::move(words)) {}

std::optional<std::string> CliArguments::Next() {
    if (Failed())
        return std::nullopt;
    // An `=value` that the previous option left untaken is an error here: if a parser reads
    // `--x=1` and never calls ValueOf, the next call fails with unexpected value "1".
    if (m_attachedValue) {
        Fail("unexpected value \"" + *m_attachedValue + "\"");
        return std::nullopt;
    }
    if (m_next >= m_words.size())
        return std::nullopt;
    std::string word = m_words[m_next++];
    // Only words that start with `--` are split, and only at the first `=`: "--comment=a=b" gives
    // "--comment" with value "a=b", while "-x=1" stays one word.
    if (word.starts_with("--")) {
        if (const std::size_t equals = word.find('='); equals != std::string::npos) {
            m_attachedValue = word.substr(equals + 1);
            word.erase(equals);
        }
    }
    return word;
}

std::vector<std::string> CliArguments::Rest() {
    // Reading restarts from m_next, so the words already taken by Next or ValueOf are left out.
    std::vector<std::string> rest(m_words.begin() + static_cast<std::ptrdiff_t>(m_next), m_words.end());
    m_next = m_words.size();
    return rest;
}

std::optional<std::string> CliArguments::ValueOf(const std::string& option) {
    if (Failed())
        return std::nullopt;
    if (m_attachedValue) {
        // The attached value is moved out and reset, so Next does not report it again;
        // "--comment=" gives an empty value, not a missing one.
        std::string value = std::move(*m_attachedValue);
        m_attachedValue.reset();
        return value;
    }
    if (m_next >= m_words.size()) {
        Fail(option + " needs a value");
        return std::nullopt;
    }
    // Without `=`, the following word is the value even when it starts with a dash: "--comment
    // --tls" makes "--tls" the comment.
    return m_words[m_next++];
}

bool CliArguments::NoValueFor(const std::string& option) {
    if (m_attachedValue)
        return Fail(option + " takes no value");
    return true;
}

bool CliArguments::Fail(const std::string& why) {
    // Only the first reason is kept; every later call still returns false but leaves the message
    // alone.
    if (m_error.empty())
        m_error = why;
    return false;
}

bool CliArguments::Unknown(const std::string& word) {
    // "-x" gives "unknown option -x"; a lone "-" is too short for IsOption and gives "unexpected
    // argument -".
    return Fail((IsOption(word) ? "unknown option " : "unexpected argument ") + word);
}
