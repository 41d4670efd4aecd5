// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVSPDataBasic.h"

#include <arpa/inet.h>

int32_t FarEndDataBitsToSend(const PortSettings& port) {
    // For example, 7 is sent as 7, while 0 or 9 is sent as 0, which leaves the converter's own
    // data bits.
    return IsFarEndDataBits(port.FarEndDataBits) ? port.FarEndDataBits : 0;
}

int32_t FarEndParityToSend(const PortSettings& port) {
    return IsFarEndParity(port.FarEndParity) ? port.FarEndParity : 0;
}

bool AsksFarEndFormat(const PortSettings& port) {
    // Either value alone is enough: data bits 0 with parity 2 still asks for a format.
    return FarEndDataBitsToSend(port) != 0 || FarEndParityToSend(port) != 0;
}

void DropFarEndWithoutTelCom(PortSettings& port) {
    // Both far-end values are cleared together, so a port without RFC 2217 never holds half a
    // format.
    if (!port.TelComUse)
        port.FarEndDataBits = port.FarEndParity = 0;
}

std::string DottedIpv4(uint32_t networkOrder) {
    // s_addr is itself in network order, so the value is stored without conversion. The buffer
    // starts zeroed, so a failed inet_ntop returns "".
    in_addr address{};
    address.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string HostPortText(const std::string& host, int port) {
    const std::string number = std::to_string(port);
    // Any colon is taken as an IPv6 address and bracketed: "::1" with 4001 gives "[::1]:4001", and
    // "host" with 4001 gives "host:4001".
    if (host.find(':') != std::string::npos)
        return "[" + host + "]:" + number;
    return host + ":" + number;
}

std::string ListenEndText(const PortSettings& port) {
    // No address means listening on every address, shown as the port number alone, such as "4001".
    if (port.LocalAddr.empty())
        return std::to_string(port.LocalPort);
    return HostPortText(port.LocalAddr, port.LocalPort);
}

std::string SerialSettingsText(bool opened, int strictBaudrate, int baudRate, serial::Parity parity,
                               int dataBits, serial::StopBits stopBits, const serial::FlowControl& flow) {
    if (!opened)
        return {};
    // Both tables are indexed by the enum's integer value, so they match only while None..Space
    // are 0..4 and One..Two are 0..2.
    static const char* const parityNames[] = {":NONE", ":ODD", ":EVEN", ":MARK", ":SPACE"};
    static const char* const stopBitNames[] = {":1", ":1.5", ":2"};
    std::string text = strictBaudrate != 0 ? EmulationMark : "";
    text += std::to_string(baudRate);
    // An out-of-range parity or stop-bits value just leaves out its part, giving for example
    // "9600:8:NONE".
    if (parity >= serial::Parity::None && parity <= serial::Parity::Space)
        text += parityNames[static_cast<int>(parity)];
    text += ":" + std::to_string(dataBits);
    if (stopBits >= serial::StopBits::One && stopBits <= serial::StopBits::Two)
        text += stopBitNames[static_cast<int>(stopBits)];
    // Software flow control is reported even when rtsInput is also set.
    if (flow.Software())
        text += ":XONOFF";
    else if (flow.rtsInput)
        text += ":RTSCTS";
    else
        text += ":NONE";
    return text;
}
