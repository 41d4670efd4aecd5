// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortNameRules.h"

#include "PortStates.h"

#include <algorithm>
#include <cstdio>

namespace port_name {

namespace {

// The byte limit IsKept allows; Shown cuts at twice it, so a message keeps at most 128 bytes of a
// name before escaping.
constexpr std::size_t MaxNameBytes = 64;

// Folds only A to Z, so bytes of other alphabets compare exactly as they are.
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsControl(char c) {
    // Read through unsigned char, so bytes from 0x80 up, as in UTF-8, are not counted as control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

} // namespace

bool Same(const std::string& a, const std::string& b) {
    // The four-iterator form compares lengths too, so "COM1" and "com12" differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool IsKept(const std::string& name) {
    return name.compare(0, 3, "COM") == 0 && name.size() <= MaxNameBytes &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return c > ' ' && c < 0x7F && c != '\\' && c != '/'; });
}

bool IsNewName(const std::string& name) {
    // Four to eight bytes and no zero after "COM": "COM01" and "COM0" fail here, while "COM4096"
    // passes on to the digits.
    if (name.size() < 4 || name.size() > 8 || name.compare(0, 3, "COM") != 0 || name[3] == '0')
        return false;
    long number = 0;
    for (std::size_t at = 3; at < name.size(); ++at) {
        if (name[at] < '0' || name[at] > '9')
            return false;
        number = number * 10 + (name[at] - '0');
    }
    // At most five digits, so the number cannot overflow; "COM4097" is past VspIdCount and fails.
    return number >= 1 && number <= VspIdCount;
}

bool IsPlain(const std::string& text) {
    return std::none_of(text.begin(), text.end(), IsControl);
}

std::string Shown(const std::string& name) {
    return Escaped(name.substr(0, MaxNameBytes * 2));
}

std::string Escaped(const std::string& text) {
    std::string shown;
    for (const char c : text) {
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
           "\" cannot be kept: a port name is \"COM\" in capitals and one or more letters, digits or signs "
           "of ASCII, at most 64 bytes in all, without spaces, \\ or /.";
}

} // namespace port_name
