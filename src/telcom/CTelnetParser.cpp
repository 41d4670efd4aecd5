// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTelnetParser.h"

#include "TelnetProtocol.h"

#include <algorithm>
#include <vector>

// Serial data goes to the handler a stretch at a time while in Data state and not held; everything
// else is parsed one byte at a time. The result always counts input bytes, never unescaped data
// bytes.
int CTelnetParser::Parse(const unsigned char* data, int length, bool held, Handler& handler) {
    int i = 0;
    while (i < length) {
        if (m_state == State::Data && !held) {
            // A zero-length stretch means data[i] is a lone IAC.
            const DataStretch stretch = ReadDataStretch(data + i, length - i);
            if (stretch.length > 0) {
                const int taken = handler.OnDataBytes(stretch.bytes, stretch.length);
                // For input 41 FF FF 42 with 2 data bytes taken, that is 41 and the pair FF FF, so
                // i advances by 3.
                i += InputLengthOf(data + i, taken);
                // The rest waits for the caller to offer it again.
                if (taken < stretch.length)
                    return i;
                continue;
            }
        }
        // A doubled IAC reaches here only while held; it is then delivered later through AfterIac.
        if (m_state == State::Data && data[i] == telnet::IAC) {
            m_state = State::AfterIac;
            ++i;
            continue;
        }
        if (held)
            return i;
        // A refused byte and its state are left as they were, so the next call parses it again.
        if (!ParseByte(data[i], handler))
            return i;
        ++i;
    }
    return length;
}

// Without a doubled IAC the stretch points into the input, uncopied; otherwise it is copied into
// the thread-local buffer with each pair made one 0xFF: 41 FF FF 42 FF FB gives 41 FF 42, stopping
// at the lone IAC.
CTelnetParser::DataStretch CTelnetParser::ReadDataStretch(const unsigned char* data, int length) {
    // Shared by every parser of the thread: a stretch is handed over and used before the next one is read.
    thread_local std::vector<unsigned char> unescaped;
    const unsigned char* const end = data + length;
    const unsigned char* from = data;
    bool escaped = false;
    for (;;) {
        const unsigned char* const iac = std::find(from, end, telnet::IAC);
        const bool doubled = iac + 1 < end && iac[1] == telnet::IAC;
        if (!doubled && !escaped)
            return {data, static_cast<int>(iac - data)};
        if (!escaped) {
            // Cleared only at the first pair, so later pairs extend this stretch and never an
            // earlier one.
            unescaped.clear();
            escaped = true;
        }
        unescaped.insert(unescaped.end(), from, doubled ? iac + 1 : iac);
        if (!doubled)
            return {unescaped.data(), static_cast<int>(unescaped.size())};
        from = iac + 2;
    }
}

// Since `taken` is at most the stretch read from the same `data`, every IAC within it is the first
// of a doubled pair.
int CTelnetParser::InputLengthOf(const unsigned char* data, int taken) {
    int input = 0;
    for (int left = taken; left > 0;) {
        const int run =
            static_cast<int>(std::find(data + input, data + input + left, telnet::IAC) - (data + input));
        input += run;
        left -= run;
        if (left > 0) {
            // An escaped 0xFF: two bytes of input for one of data.
            input += 2;
            --left;
        }
    }
    return input;
}

bool CTelnetParser::ParseByte(const unsigned char& byte, Handler& handler) {
    switch (m_state) {
    case State::Data:
        // Serial data is read by stretches, and an IAC opens a command before a byte gets here.
        return false;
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
        // Refused, the state and m_verb stay, so the option byte offered again completes the same
        // negotiation.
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
            // A body shorter than option and command, or a byte other than SE after the IAC, ends
            // the subnegotiation with nothing delivered; refused, the state and body stay for the
            // SE.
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
    // The 33rd byte switches to the overlong states, dropping it and the body gathered so far.
    if (m_subnegotiationLength == SubnegotiationCapacityBytes) {
        m_state = State::OverlongSubnegotiation;
        return;
    }
    m_subnegotiation[m_subnegotiationLength++] = byte;
}
