// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// Words kept least significant byte first, as the store's values, the backup file, the creation block and
// the control datagrams keep them, whatever the machine's own order.
namespace little_endian {

inline uint16_t Read16(const unsigned char* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

inline uint32_t Read32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Bytes is any container of char or unsigned char (std::string, std::vector<unsigned char>).
template <class Bytes> void Append16(Bytes& out, uint16_t value) {
    using Byte = typename Bytes::value_type;
    out.push_back(static_cast<Byte>(value & 0xFF));
    out.push_back(static_cast<Byte>(value >> 8));
}

template <class Bytes> void Append32(Bytes& out, uint32_t value) {
    using Byte = typename Bytes::value_type;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<Byte>((value >> shift) & 0xFF));
}

template <class Bytes> void Write32(Bytes& out, std::size_t at, uint32_t value) {
    using Byte = typename Bytes::value_type;
    for (int index = 0; index < 4; ++index)
        out[at + index] = static_cast<Byte>((value >> (8 * index)) & 0xFF);
}

} // namespace little_endian
