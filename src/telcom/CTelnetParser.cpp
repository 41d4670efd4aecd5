// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTelnetParser.h"

#include "TelnetProtocol.h"

#include <algorithm>

int CTelnetParser::Parse(const unsigned char* data, int length, bool held, Handler& handler) {
    int i = 0;
    while (i < length) {
        const unsigned char byte = data[i];
        if (m_state == State::Data && byte == telnet::IAC) {
            m_state = State::AfterIac;
            ++i;
            continue;
        }
        if (held)
            return i;
        if (m_state == State::Data) {
            // Serial data between commands reaches the device in one write, not one per byte.
            const int run = static_cast<int>(std::find(data + i, data + length, telnet::IAC) - (data + i));
            const int taken = handler.OnDataBytes(data + i, run);
            i += taken;
            if (taken < run)
                return i;
            continue;
        }
        if (!ParseByte(data[i], handler))
            return i;
        ++i;
    }
    return length;
}

bool CTelnetParser::ParseByte(const unsigned char& byte, Handler& handler) {
    switch (m_state) {
    case State::Data:
        return handler.OnDataBytes(&byte, 1) == 1;
    case State::AfterIac:
        if (byte == telnet::IAC) {
            // The escaped 0xFF stays pending after IAC when refused, so offering it again delivers it.
            if (handler.OnDataBytes(&byte, 1) != 1)
                return false;
            m_state = State::Data;
            return true;
        }
        ParseAfterIac(byte);
        return true;
    case State::NegotiationOption:
        if (!handler.OnNegotiation(m_verb, byte))
            return false;
        m_state = State::Data;
        return true;
    case State::Subnegotiation:
        if (byte == telnet::IAC)
            m_state = State::SubnegotiationIac;
        else
            AppendSubnegotiation(byte);
        return true;
    case State::SubnegotiationIac:
        if (byte == telnet::IAC) {
            m_state = State::Subnegotiation;
            AppendSubnegotiation(byte);
        } else {
            if (byte == telnet::SE && m_subnegotiationLength >= 2 &&
                !handler.OnSubnegotiation(m_subnegotiation, m_subnegotiationLength))
                return false;
            m_state = State::Data;
        }
        return true;
    case State::OverlongSubnegotiation:
        if (byte == telnet::IAC)
            m_state = State::OverlongSubnegotiationIac;
        return true;
    case State::OverlongSubnegotiationIac:
        m_state = byte == telnet::IAC ? State::OverlongSubnegotiation : State::Data;
        return true;
    }
    return true;
}

void CTelnetParser::Reset() {
    m_state = State::Data;
    m_subnegotiationLength = 0;
}

void CTelnetParser::ParseAfterIac(unsigned char byte) {
    switch (byte) {
    case telnet::SB:
        m_subnegotiationLength = 0;
        m_state = State::Subnegotiation;
        return;
    case telnet::WILL:
    case telnet::WONT:
    case telnet::DO:
    case telnet::DONT:
        m_verb = byte;
        m_state = State::NegotiationOption;
        return;
    default:
        // NOP, GA and the other two-byte commands carry no option: the next byte is the peer's again.
        m_state = State::Data;
        return;
    }
}

void CTelnetParser::AppendSubnegotiation(unsigned char byte) {
    if (m_subnegotiationLength == SubnegotiationCapacityBytes) {
        m_state = State::OverlongSubnegotiation;
        return;
    }
    m_subnegotiation[m_subnegotiationLength++] = byte;
}
