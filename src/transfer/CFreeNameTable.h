// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>
#include <vector>

// The names COM1 to COM256 less every name that is taken: a system serial port blanks each entry equal
// to its name, a stored port the first such entry. Names compare exactly. New ports are named from it
// in order, lowest first.
class CFreeNameTable {
public:
    static constexpr int NameCount = 256;

    CFreeNameTable(const std::vector<std::string>& systemPorts, const std::vector<std::string>& storedPorts);

    // 1 to 256; 0 when every name is taken.
    int LowestFreeNumber() const;
    // "COM" and the lowest free number; empty when every name is taken.
    std::string LowestFreeName() const;
    // The lowest free name, blanked so the next call gives the next one; empty when none is left.
    std::string TakeLowest();
    // Blanks the first entry equal to the name, when there is one.
    void Blank(const std::string& name);

private:
    std::array<std::string, NameCount> m_names;
};
