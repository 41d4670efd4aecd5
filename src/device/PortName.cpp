// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortName.h"

// Rejects empty names, names over 64 characters, "." and "..", and any name containing a slash or
// NUL.
bool IsSafePortName(const std::string& name) {
    constexpr std::size_t kMaxLength = 64;
    if (name.empty() || name.size() > kMaxLength || name == "." || name == "..")
        return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}
