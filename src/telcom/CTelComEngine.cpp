// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTelComEngine.h"

#include <algorithm>

#include "CVSPDataBasic.h"
#include "CVSPLog.h"
#include "CVsportax1.h"
#include "ComPortCommand.h"
#include "ReceiveFlow.h"

#include <string>
#include <sys/ioctl.h>

namespace {

// The terminal type the engine gives: IAC SB TERMINAL-TYPE IS "DUMP" NUL IAC SE.
constexpr unsigned char TerminalTypeAnswer[] = {
    telnet::IAC, telnet::SB, telnet::OPTION_TERMINAL_TYPE, telnet::TERMINAL_TYPE_IS, 'D', 'U', 'M', 'P', 0,
    telnet::IAC, telnet::SE};

const char* ControlChangeText(int value) {
    switch (value) {
    case telnet::CONTROL_BREAK_ON:
        return "Set BREAK State ON\r\n";
    case telnet::CONTROL_BREAK_OFF:
        return "Set BREAK State OFF\r\n";
    case telnet::CONTROL_DTR_ON:
        return "Set DTR Signal State ON\r\n";
    case telnet::CONTROL_DTR_OFF:
        return "Set DTR Signal State OFF\r\n";
    case telnet::CONTROL_RTS_ON:
        return "Set RTS Signal State ON\r\n";
    case telnet::CONTROL_RTS_OFF:
        return "Set RTS Signal State OFF\r\n";
    default:
        return "";
    }
}

const char* VerbName(unsigned char verb) {
    switch (verb) {
    case telnet::DO:
        return "DO";
    case telnet::DONT:
        return "DONT";
    case telnet::WILL:
        return "WILL";
    default:
        return "WONT";
    }
}

// One modem line of the peer's modem-state notification, in the order they are applied.
struct ModemLine {
    unsigned char bit;
    const char* name;
    int32_t CVSPDataBasic::*field; // nullptr: the line is not kept in the record
    int (CVsportax1::*set)(int);
    int applicationLine; // TIOCM_* bit
};

constexpr ModemLine ModemLines[] = {
    {0x40, "RING", nullptr, &CVsportax1::SetRING, TIOCM_RNG},
    {0x20, "DSR", &CVSPDataBasic::DsrState, &CVsportax1::SetDSR, TIOCM_DSR},
    {0x10, "CTS", &CVSPDataBasic::CtsState, &CVsportax1::SetCTS, TIOCM_CTS},
    {0x80, "DCD", &CVSPDataBasic::DcdState, &CVsportax1::SetDCD, TIOCM_CAR},
};

} // namespace

CTelComEngine::CTelComEngine(CVSPDataBasic& port, CPortLink& plainLink, CPortLink& tlsLink, CVSPLog& portLog)
    : m_plainLink(plainLink), m_tlsLink(tlsLink), m_port(port), m_trace(portLog, port.LogData) {}

void CTelComEngine::SetControl(CVsportax1* control) {
    m_control = control;
}

int CTelComEngine::ProcessReceived(const unsigned char* data, int length) {
    if (data == nullptr || length <= 0)
        return 0;
    // Nobody holds a closed port's flow: its data is dropped and its commands answered.
    const bool held = m_port.VspState == VSP_OPENED && m_control != nullptr && ReceiveFlowHeld(*m_control);
    return m_parser.Parse(data, length, held, *this);
}

bool CTelComEngine::Delivering() const {
    return m_port.VspState == VSP_OPENED && m_control != nullptr;
}

int CTelComEngine::OnDataBytes(const unsigned char* data, int length) {
    const bool delivering = Delivering();
    const int taken = delivering ? std::max(0, m_control->Write(data, length)) : length;
    // The data log keeps one dump per byte, as it reads when bytes arrive one at a time.
    if (m_trace.On())
        for (int i = 0; i < taken; ++i)
            delivering ? m_trace.Dump(data + i, 1, CVSPLog::TcpToVsp) : m_trace.Dropped(data + i, 1);
    if (delivering) {
        m_port.NetRecvBytes += taken;
        m_port.VspWrittenBytes += taken;
    }
    return taken;
}

void CTelComEngine::OnLinkUp() {
    ++m_linkUps;
    m_peerNegotiated = false;
}

void CTelComEngine::OnConnectionStarted() {
    m_port.PortToNetQueue.Clear();
    // Bytes of the old connection still waiting for the application are read to their end first.
    if (m_port.NetToPortQueue.IsEmpty())
        m_parser.Reset();
}

std::optional<bool> CTelComEngine::TakenWithoutAnswer() const {
    const bool full = m_port.SSLUse != 0 ? m_tlsLink.IsWriteBlocked()
                                         : m_port.SockState == VSP_SOCKET_CONNECTED &&
                                               m_port.PortToNetQueue.TotalBytes() >= AnswerQueueLimitBytes;
    if (!full)
        return std::nullopt;
    // Only the bytes for an application are kept and offered again; a closed port's rest is dropped, and
    // a request cut from what follows it would turn the rest of the stream into garbage.
    return !Delivering();
}

bool CTelComEngine::OnNegotiation(unsigned char verb, unsigned char option) {
    if (verb == telnet::WILL || verb == telnet::DO)
        if (const std::optional<bool> taken = TakenWithoutAnswer())
            return *taken;
    m_peerNegotiated = true;
    if (m_trace.On()) {
        const std::string name = telnet::OptionName(option);
        m_trace.Raw(name.data(), name.size());
    }
    if (const auto answer = m_policy.Answer(verb, option))
        SendVerb(*answer, option);
    return true;
}

bool CTelComEngine::OnSubnegotiation(const unsigned char* body, int length) {
    const int option = body[0];
    const bool asksTerminalType =
        option == telnet::OPTION_TERMINAL_TYPE && body[1] == telnet::TERMINAL_TYPE_SEND;
    if (asksTerminalType)
        if (const std::optional<bool> taken = TakenWithoutAnswer())
            return *taken;
    m_peerNegotiated = true;
    if (asksTerminalType)
        SendRaw(TerminalTypeAnswer, sizeof TerminalTypeAnswer);
    else if (option == telnet::OPTION_COM_PORT)
        HandleComPortNotice(body[1], body + 2, length - 2);
    return true;
}

void CTelComEngine::HandleComPortNotice(int command, const unsigned char* value, int valueLength) {
    if (command == telnet::COM_NOTIFY_MODEMSTATE ||
        command == telnet::COM_SERVER_ANSWER + telnet::COM_NOTIFY_MODEMSTATE) {
        if (valueLength >= 1)
            ApplyModemState(value[0]);
        return;
    }
    if (!m_trace.On())
        return;
    if (command == telnet::COM_NOTIFY_LINESTATE ||
        command == telnet::COM_SERVER_ANSWER + telnet::COM_NOTIFY_LINESTATE) {
        m_trace.Text("[TELCOM] TCP -> VSP notify linestate\r\n");
        return;
    }
    // The access server's answers to our commands are only traced; a short answer has nothing to trace.
    if (command == telnet::COM_SERVER_ANSWER + telnet::COM_SET_BAUDRATE && valueLength >= 4) {
        const uint32_t baud = uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 | uint32_t{value[2]} << 8 |
                              uint32_t{value[3]};
        m_trace.Text("[TELCOM] TCP -> VSP response of SET_BAUDRATE [%u]\r\n", baud);
        return;
    }
    if (valueLength < 1)
        return;
    switch (command - telnet::COM_SERVER_ANSWER) {
    case telnet::COM_SET_DATASIZE:
        m_trace.Text("[TELCOM] TCP -> VSP response of SET_DATASIZE [%d]\r\n", value[0]);
        return;
    case telnet::COM_SET_PARITY:
        m_trace.Text("[TELCOM] TCP -> VSP response of SET_PARITY 1:NONE,2:ODD,3:EVEN,4:MARK,5:SPACE [%d]\r\n",
                     value[0]);
        return;
    case telnet::COM_SET_STOPSIZE:
        m_trace.Text("[TELCOM] TCP -> VSP response of SET_STOPSIZE 1:1,2:2,3:1.5 [%d]\r\n", value[0]);
        return;
    case telnet::COM_SET_CONTROL:
        m_trace.Text("[TELCOM] TCP -> VSP response of SET_CONTROL [%02X]\r\n%s", value[0],
                     ControlChangeText(value[0]));
        return;
    default:
        return;
    }
}

void CTelComEngine::ApplyModemState(unsigned char state) {
    // An application reading its lines through the preload library gets them in RFC 2217's own sense,
    // whatever converter the levels below are shown for.
    int applicationLines = 0;
    for (const ModemLine& line : ModemLines)
        if (state & line.bit)
            applicationLines |= line.applicationLine;
    if (m_control != nullptr)
        m_control->SetLineInputs(applicationLines);
    for (const ModemLine& line : ModemLines) {
        // Our converters report a line that is on with its bit clear (the reverse of RFC 2217's sense).
        const int level = (state & line.bit) ? 0 : 1;
        if (line.field != nullptr)
            m_port.*line.field = level;
        const char* levelText = level ? "TRUE" : "FALSE";
        if (m_control != nullptr && m_control->IsOpened() == 1) {
            const int result = (m_control->*line.set)(level);
            m_trace.Text("[TELCOM] TCP -> VSP Set%s(%s) [%d]\r\n", line.name, levelText, result);
        } else {
            // This one closed-port line has never had the blank before its line end.
            const bool bare = line.field == nullptr && level;
            m_trace.Text("[TELCOM] TCP -> VSP Set%s(%s) : VSP IS CLOSED.%s\r\n", line.name, levelText,
                         bare ? "" : " ");
        }
    }
}

void CTelComEngine::SendComPortCommand(int command, uint32_t value32, uint8_t value8) {
    const std::vector<unsigned char> bytes = BuildComPortCommand(command, value32, value8);
    if (!bytes.empty())
        SendRaw(bytes.data(), static_cast<int>(bytes.size()));
}

void CTelComEngine::SendVerb(unsigned char verb, int option) {
    if (m_trace.On()) {
        const std::string entry =
            "<" + std::string(VerbName(verb)) + "> " + telnet::OptionName(option) + "\r\n";
        m_trace.Raw(entry.data(), entry.size());
    }
    const unsigned char bytes[] = {telnet::IAC, verb, static_cast<unsigned char>(option)};
    SendRaw(bytes, sizeof bytes);
}

// Over TLS the link takes nothing until its handshake is done, so commands before that are dropped.
void CTelComEngine::SendRaw(const unsigned char* data, int length) {
    if (data == nullptr || length <= 0)
        return;
    if (m_port.SSLUse != 0) {
        m_tlsLink.SendData(data, length);
        return;
    }
    // What a gone connection's peer asked is not answered to the next one.
    if (m_port.SockState != VSP_SOCKET_CONNECTED)
        return;
    // Sent at once, a command would overtake the serial data still waiting for the link, or be lost while
    // the link refuses bytes; behind that data it leaves in order.
    if (!m_port.PortToNetQueue.IsEmpty() || m_plainLink.IsWriteBlocked()) {
        m_port.PortToNetQueue.Append(data, static_cast<std::size_t>(length));
        return;
    }
    m_plainLink.SendData(data, length);
}
