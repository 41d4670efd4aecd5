// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortNameRules.h"

#include <algorithm>
#include <cstdio>

namespace port_name {

namespace {

constexpr std::size_t MaxNameBytes = 64;

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

} // namespace

bool Same(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool IsKept(const std::string& name) {
    return name.compare(0, 3, "COM") == 0 && name.size() <= MaxNameBytes &&
           std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '\\' || c == '/' || IsControl(c); });
}

std::string Shown(const std::string& name) {
    std::string shown;
    for (const char c : name.substr(0, MaxNameBytes * 2)) {
        if (IsControl(c)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string Refusal(const std::string& name) {
    if (IsKept(name))
        return {};
    return "The port name \"" + Shown(name) +
           "\" cannot be kept: a port name begins with \"COM\" in capitals and has at most 64 bytes, none of "
           "them \\, / or a control character.";
}

} // namespace port_name
