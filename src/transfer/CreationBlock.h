// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct PortSettings;

// The 120-byte record another program writes to have a port created. Integers are little-endian.
//   0  mode: 0 TCP client, 2 TCP server, 3 UDP; any other value is a TCP client
//   4  peer IPv4 address, network byte order; 0: use the host name
//   8  peer port (u16)
//  10  host name, 64 bytes, in the locale's character set, ended by a zero byte unless it fills all 64
//  74  local port (u16)
// 114  TLS: 1 on, anything else off
// 115  RFC 2217: anything but 0 on
// 116  AutoStart
// 117  KeepAlive
// The bytes in between are not read.
namespace creation_block {

inline constexpr std::size_t Size = 120;
using Bytes = std::array<unsigned char, Size>;

// Sets the network settings, TLS, RFC 2217, AutoStart and KeepAlive of `record` from the block; the
// name, id and comment are the caller's. A peer given by host name gets the PeerIp `resolve` gives for
// it (an IPv4 address in network order, or 0); `resolve` is asked for nothing else.
void FillRecord(const Bytes& block, PortSettings& record,
                const std::function<uint32_t(const std::string&)>& resolve);

} // namespace creation_block
