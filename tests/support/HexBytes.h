// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sstream>
#include <string>
#include <vector>

// Bytes written as hex pairs, as a transcript shows them: "41 FF 42" -> {0x41, 0xFF, 0x42}.
inline std::vector<unsigned char> Bytes(const std::string& hex) {
    std::vector<unsigned char> bytes;
    std::istringstream in(hex);
    std::string pair;
    while (in >> pair)
        bytes.push_back(static_cast<unsigned char>(std::stoi(pair, nullptr, 16)));
    return bytes;
}
