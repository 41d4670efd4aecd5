// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortSettings.h"
#include "SerialLine.h"

#include <cstdint>
#include <string>

// One virtual serial port as it is stored: its settings and its id. What it is doing at run time is the
// engine's port object's (CVSPDataEx).
class CVSPDataBasic : public PortSettings {
public:
    CVSPDataBasic() = default;
    CVSPDataBasic(const CVSPDataBasic&) = delete;
    CVSPDataBasic& operator=(const CVSPDataBasic&) = delete;
    virtual ~CVSPDataBasic() = default;

    const PortSettings& Settings() const { return *this; }
    // Takes other settings; the id stays.
    void CopyConfiguration(const PortSettings& settings) { static_cast<PortSettings&>(*this) = settings; }

    int32_t VspId = -1;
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
