// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTelComEngine.h"

#include "ComPortCommand.h"

#include <algorithm>
#include <cstdio>
#include <utility>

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

// "[TELCOM] TCP -> VSP response of <what> [<value>]\r\n" with the value as printf's format gives it.
std::string ResponseText(const char* what, const char* valueFormat, unsigned value) {
    char text[128];
    const int length = std::snprintf(text, sizeof text, "[TELCOM] TCP -> VSP response of %s [", what);
    std::snprintf(text + length, sizeof text - length, valueFormat, value);
    return std::string(text) + "]\r\n";
}

// "[TELCOM] VSP->TCP <command> [<mask in hex>]\r\n", as the port's own commands are logged.
std::string MaskText(const char* command, unsigned mask) {
    char text[96];
    std::snprintf(text, sizeof text, "[TELCOM] VSP->TCP %s [%02X]\r\n", command, mask);
    return text;
}

} // namespace

CTelComEngine::Output CTelComEngine::Receive(std::span<const unsigned char> input,
                                             const Conditions& conditions) {
    if (input.empty())
        return {};
    m_conditions = conditions;
    // Nobody holds a closed port's flow: its data is dropped and its commands answered.
    const bool held = conditions.delivering && conditions.held;
    m_output.consumed =
        static_cast<std::size_t>(m_parser.Parse(input.data(), static_cast<int>(input.size()), held, *this));
    return std::exchange(m_output, {});
}

void CTelComEngine::ForgetUnfinishedCommand() {
    m_parser.Reset();
}

CTelComEngine::Output CTelComEngine::OnLinkUp(bool tracing) {
    ++m_linkUps;
    m_peerNegotiated = false;
    m_conditions = Conditions{};
    m_conditions.tracing = tracing;
    m_policy.OnConnectionStarted();
    m_policy.Offer(telnet::OPTION_COM_PORT);
    SendVerb(telnet::WILL, telnet::OPTION_COM_PORT);
    return std::exchange(m_output, {});
}

int CTelComEngine::OnDataBytes(const unsigned char* data, int length) {
    if (!m_conditions.delivering) {
        if (m_conditions.tracing)
            m_output.events.emplace_back(DroppedData{{data, data + length}});
        return length;
    }
    // The first offer of a run waits for the caller to write it; offered again, as much as was taken passes.
    const std::size_t taken = std::min(static_cast<std::size_t>(length), m_conditions.dataTakenBytes);
    m_conditions.dataTakenBytes -= taken;
    if (taken < static_cast<std::size_t>(length))
        m_output.data = {data + taken, static_cast<std::size_t>(length) - taken};
    return static_cast<int>(taken);
}

std::optional<bool> CTelComEngine::TakenWithoutAnswer() const {
    if (!m_conditions.fromCurrentConnection)
        return true;
    if (m_conditions.answerRoomBytes > 0)
        return std::nullopt;
    // Only the bytes for an application are kept and offered again; a closed port's rest is dropped.
    return !m_conditions.delivering;
}

bool CTelComEngine::OnNegotiation(unsigned char verb, unsigned char option) {
    if (!m_conditions.fromCurrentConnection)
        return true;
    if (verb == telnet::WILL || verb == telnet::DO)
        if (const std::optional<bool> taken = TakenWithoutAnswer())
            return *taken;
    m_peerNegotiated = true;
    Log(telnet::OptionName(option), false);
    const auto comPortOn = [this] {
        return m_policy.IsOn(telnet::OPTION_COM_PORT, CTelnetOptionPolicy::Side::Ours);
    };
    const bool comPortWasOn = comPortOn();
    if (const auto answer = m_policy.Answer(verb, option))
        SendVerb(*answer, option);
    if (!comPortWasOn && comPortOn())
        AskForNotifications();
    return true;
}

void CTelComEngine::AskForNotifications() {
    // Every modem line and its changes: the application reads the lines, waits for changes and counts
    // them. Of the line state only the events that tell of a wrong line format or a break, for the data
    // log; data ready and the transmitter's state would come with nearly every byte.
    constexpr unsigned char modemMask = 0xFF;
    constexpr unsigned char lineMask = telnet::LINESTATE_BREAK_DETECT | telnet::LINESTATE_FRAMING_ERROR |
                                       telnet::LINESTATE_PARITY_ERROR | telnet::LINESTATE_OVERRUN_ERROR;
    Log(MaskText("SET_MODEMSTATE_MASK", modemMask), true);
    Send(BuildComPortCommand(telnet::COM_SET_MODEMSTATE_MASK, 0, modemMask));
    Log(MaskText("SET_LINESTATE_MASK", lineMask), true);
    Send(BuildComPortCommand(telnet::COM_SET_LINESTATE_MASK, 0, lineMask));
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
        Send({std::begin(TerminalTypeAnswer), std::end(TerminalTypeAnswer)});
    else if (option == telnet::OPTION_COM_PORT)
        HandleComPortNotice(body[1], body + 2, length - 2);
    return true;
}

void CTelComEngine::HandleComPortNotice(int command, const unsigned char* value, int valueLength) {
    if (command == telnet::COM_NOTIFY_MODEMSTATE ||
        command == telnet::COM_SERVER_ANSWER + telnet::COM_NOTIFY_MODEMSTATE) {
        if (valueLength >= 1)
            m_output.events.emplace_back(PeerModemState{value[0]});
        return;
    }
    if (!m_conditions.tracing)
        return;
    if (command == telnet::COM_NOTIFY_LINESTATE ||
        command == telnet::COM_SERVER_ANSWER + telnet::COM_NOTIFY_LINESTATE) {
        Log("[TELCOM] TCP -> VSP notify linestate\r\n", true);
        return;
    }
    // The access server's answers to our commands are only logged; a short answer has nothing to log.
    if (command == telnet::COM_SERVER_ANSWER + telnet::COM_SET_BAUDRATE && valueLength >= 4) {
        const uint32_t baud = uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 | uint32_t{value[2]} << 8 |
                              uint32_t{value[3]};
        Log(ResponseText("SET_BAUDRATE", "%u", baud), true);
        return;
    }
    if (valueLength < 1)
        return;
    switch (command - telnet::COM_SERVER_ANSWER) {
    case telnet::COM_SET_DATASIZE:
        Log(ResponseText("SET_DATASIZE", "%u", value[0]), true);
        return;
    case telnet::COM_SET_PARITY:
        Log(ResponseText("SET_PARITY 1:NONE,2:ODD,3:EVEN,4:MARK,5:SPACE", "%u", value[0]), true);
        return;
    case telnet::COM_SET_STOPSIZE:
        Log(ResponseText("SET_STOPSIZE 1:1,2:2,3:1.5", "%u", value[0]), true);
        return;
    case telnet::COM_SET_CONTROL:
        Log(ResponseText("SET_CONTROL", "%02X", value[0]) + ControlChangeText(value[0]), true);
        return;
    default:
        return;
    }
}

void CTelComEngine::SendVerb(unsigned char verb, int option) {
    Log("<" + std::string(VerbName(verb)) + "> " + telnet::OptionName(option) + "\r\n", false);
    Send({telnet::IAC, verb, static_cast<unsigned char>(option)});
}

void CTelComEngine::Send(std::vector<unsigned char> bytes) {
    m_conditions.answerRoomBytes -= std::min(m_conditions.answerRoomBytes, bytes.size());
    m_output.events.emplace_back(SendToPeer{std::move(bytes)});
}

void CTelComEngine::Log(std::string text, bool stamped) {
    if (m_conditions.tracing)
        m_output.events.emplace_back(LogEntry{std::move(text), stamped});
}
