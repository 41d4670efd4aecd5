// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Splits a Telnet byte stream into serial data, option negotiations and subnegotiations, without deciding
// anything about them. The parse state carries over from one call to the next, since the network may split
// a command anywhere; a byte the handler refuses stays unconsumed and is offered again by the caller.
class CTelnetParser {
public:
    // The longest subnegotiation kept: option, command and values.
    static constexpr int SubnegotiationCapacityBytes = 32;

    class Handler {
    public:
        virtual ~Handler() = default;
        // A run of serial bytes, escaped 0xFF bytes already single; returns how many of the first could be
        // taken now (0..length). The bytes stay valid until the next Parse on this thread.
        virtual int OnDataBytes(const unsigned char* data, int length) = 0;
        // WILL, WONT, DO or DONT of an option; false when it could not be taken now (its option byte
        // waits).
        virtual bool OnNegotiation(unsigned char verb, unsigned char option) = 0;
        // A complete subnegotiation of at least option and command; `body` holds them and the values. False
        // when it could not be taken now (its closing SE waits).
        virtual bool OnSubnegotiation(const unsigned char* body, int length) = 0;
    };

    // Parses bytes; returns how many were consumed (0..length). While `held`, only an IAC that opens a
    // command is taken: every other byte waits, so a held receive flow also holds the commands behind it.
    int Parse(const unsigned char* data, int length, bool held, Handler& handler);

    // Forgets a command or subnegotiation begun: the next byte is read as data or opens a command.
    void Reset();

private:
    // The serial data from `data` on up to a command or the end of the input, with every IAC IAC made one
    // 0xFF, so that a stretch reaches the device in one write however many 0xFF bytes it holds.
    struct DataStretch {
        const unsigned char* bytes = nullptr;
        int length = 0;
    };
    static DataStretch ReadDataStretch(const unsigned char* data, int length);
    // Input bytes that carry the first `taken` bytes of a stretch beginning at `data`.
    static int InputLengthOf(const unsigned char* data, int taken);

    enum class State {
        Data,
        AfterIac,
        NegotiationOption,
        Subnegotiation,
        SubnegotiationIac,
        // An overlong subnegotiation is read to its end and thrown away, so its bytes never pass as data.
        OverlongSubnegotiation,
        OverlongSubnegotiationIac,
    };

    // Parses one byte of a command in the current state; false when it stays unconsumed.
    bool ParseByte(const unsigned char& byte, Handler& handler);
    void ParseAfterIac(unsigned char byte);
    void AppendSubnegotiation(unsigned char byte);

    State m_state = State::Data;
    unsigned char m_verb = 0;
    int m_subnegotiationLength = 0;
    unsigned char m_subnegotiation[SubnegotiationCapacityBytes] = {};
};
