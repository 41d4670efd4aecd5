// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CChunkQueue.h"
#include "CLinkState.h"
#include "PortSettings.h"
#include "PortStates.h"
#include "SerialLine.h"

#include <cstdint>
#include <string>

// The bytes a port has moved since it was made or its counters were last set to zero. They are 64-bit: a
// port of a service that runs for months moves many times 4 GiB.
struct ByteCounters {
    uint64_t portRead = 0;    // read from the application, for the network
    uint64_t netSent = 0;     // sent to the network
    uint64_t netReceived = 0; // taken from the network, for the application
    uint64_t portWritten = 0; // written to the application
};

// One virtual serial port: its settings and the runtime values the engine and the port list read all the
// time.
class CVSPDataBasic : public PortSettings {
public:
    CVSPDataBasic() = default;
    CVSPDataBasic(const CVSPDataBasic&) = delete;
    CVSPDataBasic& operator=(const CVSPDataBasic&) = delete;
    virtual ~CVSPDataBasic() = default;

    const PortSettings& Settings() const { return *this; }
    // Takes other settings; the id and the runtime values stay.
    void CopyConfiguration(const PortSettings& settings) { static_cast<PortSettings&>(*this) = settings; }

    int32_t VspId = -1;

    // --- runtime values ---
    int32_t VspState = VSP_CLOSED;
    CLinkState SockState;
    // The link's connection, counted on by the links for each connection they begin and each close on
    // purpose: news about an older connection is told from news about the current one by it.
    uint32_t LinkConnection = 0;
    int32_t LastSockError = 0;
    std::string RemoteAddress;
    ByteCounters Counters;
    CVSPDataBasic* BypassPeer = nullptr; // not owned
    CChunkQueue NetToPortQueue;          // from the network, waiting for the virtual port
    CChunkQueue PortToNetQueue;          // from the virtual port, waiting for the network
    uint32_t SslStartTick = 0;
    // Why a TLS server fails every handshake (its certificate cannot be used), seen when it began to
    // listen; empty when it can serve.
    std::string TlsServerProblem;
    // Why a TLS client refused its server's certificate at its latest handshake; empty once one passed.
    std::string TlsServerRefused;

    int32_t PortToNetQueued() const { return static_cast<int32_t>(PortToNetQueue.TotalBytes()); }
    int32_t NetToPortQueued() const { return static_cast<int32_t>(NetToPortQueue.TotalBytes()); }
};

// An IPv4 address in network byte order as dotted decimal text, the form PeerIp takes as text.
std::string DottedIpv4(uint32_t networkOrder);

// A host and a port as the user reads them: "10.0.0.5:4001", "host:4001", an IPv6 address in brackets
// ("[::1]:4001").
std::string HostPortText(const std::string& host, int port);

// The local end a server or UDP port listens on, as the user reads it: "4001" on every address,
// "127.0.0.1:4001" or "[::1]:4001" on one.
std::string ListenEndText(const PortSettings& port);

// Far-end values a converter can be asked for; any other value leaves the converter's own.
constexpr bool IsFarEndDataBits(long value) {
    return value >= 5 && value <= 8;
}
constexpr bool IsFarEndParity(long value) {
    return value >= 1 && value <= 5;
}
// The far-end data bits and parity to send, or 0 when the converter keeps its own.
int32_t FarEndDataBitsToSend(const PortSettings& port);
int32_t FarEndParityToSend(const PortSettings& port);
// Whether the converter is asked for data bits or parity of the user's choice.
bool AsksFarEndFormat(const PortSettings& port);
// Earlier versions kept a far-end format when RFC 2217 was switched off, where it is never sent; read from
// the store or a backup, such a port leaves the format to the converter, as it always did, and so keeps to
// the rules.
void DropFarEndWithoutTelCom(PortSettings& port);

// What the settings column puts before the line settings of a port with baud-rate emulation.
inline constexpr const char* EmulationMark = "[E]";

// Text of the port list's settings column from what the port's device reports; empty when no
// application has the port open. Example: "[E]9600:NONE:8:1:NONE".
std::string SerialSettingsText(bool opened, int strictBaudrate, int baudRate, serial::Parity parity,
                               int dataBits, serial::StopBits stopBits, const serial::FlowControl& flow);
