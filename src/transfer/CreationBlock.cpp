// SPDX-License-Identifier: GPL-3.0-or-later
#include "CreationBlock.h"

#include "CVSPDataBasic.h"
#include "LittleEndian.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <string>

namespace creation_block {
namespace {

// These offsets follow the layout given in CreationBlock.h.
constexpr std::size_t ModeOffset = 0;
constexpr std::size_t PeerAddressOffset = 4;
constexpr std::size_t PeerPortOffset = 8;
constexpr std::size_t HostNameOffset = 10;
constexpr std::size_t HostNameSize = 64;
constexpr std::size_t LocalPortOffset = 74;
constexpr std::size_t TlsOffset = 114;
constexpr std::size_t TelComOffset = 115;
constexpr std::size_t AutoStartOffset = 116;
constexpr std::size_t KeepAliveOffset = 117;

// Code 0 and every code other than 2 and 3 give a TCP client.
PortMode ModeOf(unsigned char code) {
    switch (code) {
    case 2:
        return PortMode::TcpServer;
    case 3:
        return PortMode::Udp;
    default:
        return PortMode::TcpClient;
    }
}

std::string HostNameOf(const Bytes& block) {
    const char* start = reinterpret_cast<const char*>(block.data() + HostNameOffset);
    // strnlen stops at 64 bytes, so a name that fills the whole field without a zero byte is taken
    // whole.
    const std::size_t length = strnlen(start, HostNameSize);
    return QString::fromLocal8Bit(start, static_cast<qsizetype>(length)).toStdString();
}

} // namespace

void FillRecord(const Bytes& block, PortSettings& record,
                const std::function<uint32_t(const std::string&)>& resolve) {
    record.AutoStart = block[AutoStartOffset] != 0;
    // TLS is on only for exactly 1, while the other flags are on for any non-zero byte.
    record.SSLUse = block[TlsOffset] == 1;
    record.KeepAlive = block[KeepAliveOffset] != 0;
    record.TelComUse = block[TelComOffset] != 0;
    record.VspMode = ModeOf(block[ModeOffset]);
    // A server has no peer, so PeerName and PeerIp are left as they were and the family is set to
    // IPv4.
    if (record.VspMode == PortMode::TcpServer) {
        record.TcpServerType = ServerFamily::IPv4;
    } else {
        uint32_t address = 0;
        // memcpy avoids an unaligned read and keeps the four bytes in the network order the block
        // gives.
        std::memcpy(&address, block.data() + PeerAddressOffset, sizeof address);
        // Only a zero address makes the host name, and so `resolve`, come into play.
        if (address != 0) {
            record.PeerName = DottedIpv4(address);
            record.PeerIp = address;
        } else {
            record.PeerName = HostNameOf(block);
            record.PeerIp = resolve(record.PeerName);
        }
    }
    // Both ports are read in every mode, the server's included.
    record.PeerPort = little_endian::Read16(block.data() + PeerPortOffset);
    record.LocalPort = little_endian::Read16(block.data() + LocalPortOffset);
}

} // namespace creation_block
