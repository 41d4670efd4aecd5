// SPDX-License-Identifier: GPL-3.0-or-later
// The Telnet parser and the option policy alone, without a link or a device. The first input bytes choose
// where the stream is cut and which events the handler turns away; the rest is the stream. Parsed whole
// with every event taken, cut into pieces, and with events turned away and offered again, the stream must
// give the same events in the same order, and the policy's answers to its negotiations must keep their
// rules (never an answer to WONT or DONT, an agreement to an option agreed once at most once, never an echo
// of our own, COM port control and binary agreed again only after a refusal switched that side off).

#include "CTelnetOptionPolicy.h"
#include "CTelnetParser.h"
#include "TelnetProtocol.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void Expect(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        __builtin_trap();
    }
}

// Every event as one text; adjacent data runs are joined, since where a run is split is not an event.
class Recorder : public CTelnetParser::Handler {
public:
    // Each `refuseEvery`-th call (0: none) is turned away: a data run is then taken only in part.
    explicit Recorder(unsigned refuseEvery = 0) : m_refuseEvery(refuseEvery) {}

    std::vector<std::string> events;
    bool refusedLast = false;

    int OnDataBytes(const unsigned char* data, int length) override {
        Expect(length > 0, "a data run is never empty");
        const int taken = Refuse() ? length / 2 : length;
        if (taken == 0)
            return 0;
        if (events.empty() || events.back()[0] != 'D')
            events.emplace_back("D");
        events.back().append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(taken));
        return taken;
    }
    bool OnNegotiation(unsigned char verb, unsigned char option) override {
        Expect(verb == telnet::WILL || verb == telnet::WONT || verb == telnet::DO || verb == telnet::DONT,
               "a negotiation has one of the four verbs");
        if (Refuse())
            return false;
        events.push_back(std::string("N") + static_cast<char>(verb) + static_cast<char>(option));
        return true;
    }
    bool OnSubnegotiation(const unsigned char* body, int length) override {
        Expect(length >= 2 && length <= CTelnetParser::SubnegotiationCapacityBytes,
               "a subnegotiation holds option and command and fits its buffer");
        if (Refuse())
            return false;
        events.push_back("S" +
                         std::string(reinterpret_cast<const char*>(body), static_cast<std::size_t>(length)));
        return true;
    }

private:
    bool Refuse() {
        refusedLast = m_refuseEvery != 0 && ++m_calls % m_refuseEvery == 0;
        return refusedLast;
    }

    unsigned m_refuseEvery;
    unsigned m_calls = 0;
};

// Parses the stream in pieces of at most `piece` bytes, offering again whatever the handler turned away.
std::vector<std::string> Parse(const unsigned char* data, std::size_t size, std::size_t piece,
                               Recorder& handler) {
    CTelnetParser parser;
    std::size_t offset = 0;
    while (offset < size) {
        const int length = static_cast<int>(std::min(piece, size - offset));
        const int consumed = parser.Parse(data + offset, length, false, handler);
        Expect(consumed >= 0 && consumed <= length, "the parser consumes what it was given at most");
        Expect(consumed > 0 || handler.refusedLast, "a parser that was not turned away makes progress");
        offset += static_cast<std::size_t>(consumed);
    }
    return handler.events;
}

void CheckPolicy(const std::vector<std::string>& events) {
    CTelnetOptionPolicy policy;
    int agreements[256] = {};
    bool askedBefore[256] = {};
    bool sideOn[256][2] = {}; // per option: our side (asked by DO), the peer's (asked by WILL)
    for (const std::string& event : events) {
        if (event[0] != 'N')
            continue;
        const auto verb = static_cast<unsigned char>(event[1]);
        const auto option = static_cast<unsigned char>(event[2]);
        const std::optional<unsigned char> answer = policy.Answer(verb, option);
        const bool asks = verb == telnet::WILL || verb == telnet::DO;
        const int side = verb == telnet::DO || verb == telnet::DONT ? 0 : 1;
        if (!asks) {
            Expect(!answer, "WONT and DONT are never answered");
            sideOn[option][side] = false;
            continue;
        }
        const unsigned char agree = verb == telnet::WILL ? telnet::DO : telnet::WILL;
        const unsigned char refuse = verb == telnet::WILL ? telnet::DONT : telnet::WONT;
        Expect(!answer || *answer == agree || *answer == refuse,
               "an answer agrees or refuses the verb asked");
        if (answer == agree)
            ++agreements[option];
        if (option == telnet::OPTION_SUPPRESS_GO_AHEAD || option == telnet::OPTION_ECHO)
            Expect(answer != agree || (!askedBefore[option] && agreements[option] == 1),
                   "an option agreed once is agreed only to its first request");
        if (option == telnet::OPTION_ECHO && verb == telnet::DO)
            Expect(answer == refuse, "the client never echoes");
        if (option == telnet::OPTION_COM_PORT || option == telnet::OPTION_BINARY) {
            Expect(answer == agree || (!answer && sideOn[option][side]),
                   "COM port control and binary are agreed, unless that side is on already");
            sideOn[option][side] = true;
        }
        askedBefore[option] = true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const unsigned refuseEvery = 2 + data[1] % 5;
    const unsigned char* stream = data + 2;
    const std::size_t length = size - 2;

    Recorder whole;
    const std::vector<std::string> expected = Parse(stream, length, length == 0 ? 1 : length, whole);
    Recorder pieces;
    Expect(Parse(stream, length, piece, pieces) == expected, "cutting the stream changes no event");
    Recorder refusing(refuseEvery);
    Expect(Parse(stream, length, length == 0 ? 1 : length, refusing) == expected,
           "events turned away and offered again come out as if taken at once");
    CheckPolicy(expected);
    return 0;
}
