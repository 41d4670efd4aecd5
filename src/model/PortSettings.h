// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// How a port reaches its peer; the values are the stored ones.
enum class PortMode : int32_t { TcpClient = 0, TcpServer = 1, Udp = 2 };

// The address family a TCP server listens in; the values are the stored ones.
enum class ServerFamily : int32_t { IPv4 = 0, IPv6 = 1 };

// The network port a new port connects to or listens on.
constexpr uint16_t DefaultNetPort = 1470;

// The TLS trust that checks a server against the system's trust store.
constexpr char SystemTrustStore[] = "system";

// What a user sets of a port, apart from everything the port does at run time. Each field is one row of
// the field table (PortFields.h), which says how the store, the files, the JSON and the command line
// carry it; the field names are the store's value names.
struct PortSettings {
    std::string PortName;
    std::string PortComments;
    bool AutoStart = true;
    bool SSLUse = false;
    bool KeepAlive = true;
    bool TelComUse = false;
    bool LogData = false;
    bool LogSystem = false;
    bool Sync = false;
    bool Bypass = false;
    std::string BypassPortName;
    bool StrictBaudrate = false;
    PortMode VspMode = PortMode::TcpClient;
    ServerFamily TcpServerType = ServerFamily::IPv4;
    std::string PeerName;
    uint32_t PeerIp = 0; // the peer's IPv4 address when it has one, network byte order; 0 otherwise
    uint16_t PeerPort = DefaultNetPort;
    uint16_t LocalPort = DefaultNetPort;
    // The address a TCP server or UDP port listens on; empty listens on every address of the machine.
    std::string LocalAddr;
    // The line format a Telnet COM port asks of the converter at the far end. A pseudo-terminal cannot
    // show the application's data bits and parity, so only the user can choose them; 0 (or any value out
    // of range) leaves the converter's own.
    uint8_t FarEndDataBits = 0; // 5 to 8
    uint8_t FarEndParity = 0;   // SET-PARITY values: 1 none, 2 odd, 3 even, 4 mark, 5 space
    // What a TLS client checks its server's certificate against: empty checks nothing (the link is
    // encrypted, not authenticated), "system" the system's trust store, an absolute path a CA file (PEM).
    std::string TlsTrust;
    // The name the server's certificate must carry when it is checked; empty takes the host.
    std::string TlsServerName;

    bool operator==(const PortSettings&) const = default;

    bool IsServer() const { return VspMode == PortMode::TcpServer; }
    bool IsUdp() const { return VspMode == PortMode::Udp; }
    // TCP clients and UDP ports send to a host; servers take whoever calls.
    bool HasPeer() const { return VspMode != PortMode::TcpServer; }
    // Servers and UDP ports listen on a local port.
    bool Listens() const { return VspMode != PortMode::TcpClient; }
    // A TLS client checks its server's certificate.
    bool VerifiesServer() const { return SSLUse && VspMode == PortMode::TcpClient && !TlsTrust.empty(); }
    // The name the server's certificate must carry.
    const std::string& ServerNameToVerify() const { return TlsServerName.empty() ? PeerName : TlsServerName; }
};
