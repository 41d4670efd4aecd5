// SPDX-License-Identifier: GPL-3.0-or-later
#include "CFreeNameTable.h"

#include <algorithm>

// The table holds each name at its number less one, so COM1 is at index 0. A system name blanks
// every equal entry, while a stored name blanks only the first, through Blank.
CFreeNameTable::CFreeNameTable(const std::vector<std::string>& systemPorts,
                               const std::vector<std::string>& storedPorts) {
    for (int number = 1; number <= NameCount; ++number)
        m_names[number - 1] = "COM" + std::to_string(number);
    for (const std::string& name : systemPorts)
        std::replace(m_names.begin(), m_names.end(), name, std::string());
    for (const std::string& name : storedPorts)
        Blank(name);
}

int CFreeNameTable::LowestFreeNumber() const {
    // A free entry still holds its name; taken entries are blank, so the search is for the first
    // non-empty one.
    const auto free =
        std::find_if(m_names.begin(), m_names.end(), [](const std::string& n) { return !n.empty(); });
    // For example, with COM1 and COM2 blanked, the third entry is found and 3 is returned.
    return free == m_names.end() ? 0 : static_cast<int>(free - m_names.begin()) + 1;
}

std::string CFreeNameTable::LowestFreeName() const {
    const int number = LowestFreeNumber();
    return number == 0 ? std::string() : m_names[number - 1];
}

std::string CFreeNameTable::TakeLowest() {
    std::string name = LowestFreeName();
    // When nothing is left the name is empty, which Blank ignores, so the table stays as it is.
    Blank(name);
    return name;
}

void CFreeNameTable::Blank(const std::string& name) {
    if (name.empty())
        return;
    const auto found = std::find(m_names.begin(), m_names.end(), name);
    if (found != m_names.end())
        found->clear();
}
