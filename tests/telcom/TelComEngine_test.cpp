// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTelComEngine.h"
#include "HexBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Hex(const unsigned char* data, std::size_t length) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", data[i]);
        text += pair;
    }
    return text;
}

// What the engine reported, one line per event, e.g. "send FF FC 05", "data 41 42", "modem 30",
// "log <text>" (stamped) or "raw <text>", without the texts' last line end. Adjacent data runs and drops
// are one line: where a run is split is not an event.
class Transcript {
public:
    std::vector<std::string> lines;

    void Add(const CTelComEngine::Event& event) {
        if (const auto* send = std::get_if<CTelComEngine::SendToPeer>(&event))
            lines.push_back("send " + Hex(send->bytes.data(), send->bytes.size()));
        else if (const auto* entry = std::get_if<CTelComEngine::LogEntry>(&event))
            lines.push_back((entry->stamped ? "log " : "raw ") + WithoutLineEnd(entry->text));
        else if (const auto* dropped = std::get_if<CTelComEngine::DroppedData>(&event))
            Join("dropped ", dropped->bytes.data(), dropped->bytes.size());
        else
            lines.push_back("modem " + Hex(&std::get<CTelComEngine::PeerModemState>(event).state, 1));
    }
    void AddData(std::span<const unsigned char> data) { Join("data ", data.data(), data.size()); }

private:
    static std::string WithoutLineEnd(std::string text) {
        if (text.ends_with("\r\n"))
            text.resize(text.size() - 2);
        return text;
    }
    void Join(const std::string& kind, const unsigned char* data, std::size_t length) {
        if (!lines.empty() && lines.back().starts_with(kind))
            lines.back() += " " + Hex(data, length);
        else
            lines.push_back(kind + Hex(data, length));
    }
};

// The far ends as the engine's caller sees them: the application takes every run offered, and the link's
// room for answers shrinks by what is sent (nobody drains it).
struct Ends {
    bool delivering = true;
    bool held = false;
    bool tracing = false;
    std::size_t answerRoomBytes = SIZE_MAX;
    // The link has just come up and the engine opened the connection with its offer.
    bool linkUp = false;
};

struct DriveResult {
    Transcript transcript;
    std::size_t consumed = 0;
};

// Hands the input over in pieces of at most `piece` bytes, as the caller does, until the engine stops.
DriveResult Drive(CTelComEngine& engine, const std::vector<unsigned char>& input, const Ends& ends,
                  std::size_t piece) {
    DriveResult run;
    if (ends.linkUp)
        for (const CTelComEngine::Event& event : engine.OnLinkUp(ends.tracing).events)
            run.transcript.Add(event);
    CTelComEngine::Conditions conditions{ends.delivering, ends.held, ends.answerRoomBytes, 0, ends.tracing};
    while (run.consumed < input.size()) {
        const std::size_t end = std::min(input.size(), run.consumed + piece);
        const std::span<const unsigned char> window(input.data() + run.consumed, end - run.consumed);
        const CTelComEngine::Output output = engine.Receive(window, conditions);
        EXPECT_LE(output.consumed, window.size());
        run.consumed += output.consumed;
        for (const CTelComEngine::Event& event : output.events) {
            if (const auto* send = std::get_if<CTelComEngine::SendToPeer>(&event))
                conditions.answerRoomBytes -= std::min(conditions.answerRoomBytes, send->bytes.size());
            run.transcript.Add(event);
        }
        conditions.dataTakenBytes = output.data.size();
        if (!output.data.empty()) {
            run.transcript.AddData(output.data);
        } else if (output.consumed < window.size()) {
            break;
        }
    }
    return run;
}

struct TranscriptCase {
    const char* name;
    Ends ends;
    std::string input;
    std::vector<std::string> transcript;
    int unconsumed; // bytes left at the end for the caller to offer again
};

void PrintTo(const TranscriptCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string TerminalTypeDump = "send FF FA 18 00 44 55 4D 50 00 FF F0";
// The client's offer of COM port control, and what it asks for once the access server agreed: every
// modem line with its changes (the mask 0xFF doubled), and of the line state break and the errors.
const std::string ComPortOffer = "send FF FB 2C";
const std::string ModemStateMask = "send FF FA 2C 0B FF FF FF F0";
const std::string LineStateMask = "send FF FA 2C 0A 1E FF F0";

const TranscriptCase TranscriptCases[] = {
    // What an access server sends as a client connects: it offers the COM port option, asks for and offers
    // suppress-go-ahead, offers to echo, asks for the terminal type and its value, tells its modem lines,
    // sends its first bytes (one of them 0xFF) and asks for an option nobody knows.
    {"AConverterGreeting",
     {},
     "FF FB 2C  FF FD 03  FF FB 03  FF FB 01  FF FD 18  FF FA 18 01 FF F0  FF FA 2C 6B 30 FF F0 "
     "4F 4B 0D 0A FF FF  FF FD 05",
     {"send FF FD 2C", "send FF FB 03", "send FF FD 01", "send FF FB 18", TerminalTypeDump, "modem 30",
      "data 4F 4B 0D 0A FF", "send FF FC 05"},
     0},
    // ser2net opens with WILL and DO of suppress-go-ahead, WILL ECHO, DONT ECHO, DO and WILL BINARY and
    // DO COM-PORT-OPTION, which agrees to our offer.
    {"Ser2netsOpeningAfterOurOffer",
     {.linkUp = true},
     "FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C",
     {ComPortOffer, "send FF FD 03", "send FF FD 01", "send FF FB 00", "send FF FD 00", ModemStateMask,
      LineStateMask},
     0},
    // pyserial's access server offers to echo, suppress-go-ahead and COM-PORT-OPTION and asks for BINARY;
    // its DO COM-PORT-OPTION answers our offer.
    {"PyserialServersOpeningAfterOurOffer",
     {.linkUp = true},
     "FF FB 01 FF FB 03 FF FD 00 FF FB 2C FF FD 2C",
     {ComPortOffer, "send FF FD 01", "send FF FD 03", "send FF FB 00", "send FF FD 2C", ModemStateMask,
      LineStateMask},
     0},
    // Asked without our offer, agreed once; a refusal switches it off, and the next request is agreed again.
    {"ComPortRequestsAreAgreedOnceWhileOn",
     {},
     "FF FD 2C FF FD 2C FF FB 2C FF FB 2C FF FE 2C FF FD 2C FF FD 00 FF FD 00",
     {"send FF FB 2C", ModemStateMask, LineStateMask, "send FF FD 2C", "send FF FB 2C", ModemStateMask,
      LineStateMask, "send FF FB 00"},
     0},
    {"TheAgreementAndTheMasksAreLogged",
     {.tracing = true, .linkUp = true},
     "FF FD 2C",
     {"raw <WILL> COM-PORT-OPTION", ComPortOffer, "raw COM-PORT-OPTION",
      "log [TELCOM] VSP->TCP SET_MODEMSTATE_MASK [FF]", ModemStateMask,
      "log [TELCOM] VSP->TCP SET_LINESTATE_MASK [1E]", LineStateMask},
     0},
    {"AClosedPortDropsTheDataAndStillAnswers",
     {.delivering = false, .tracing = true},
     "41 FF FF FF FD 05 42",
     {"dropped 41 FF", "raw STATUS", "raw <WONT> STATUS", "send FF FC 05", "dropped 42"},
     0},
    {"TheServersAnswersAreLogged",
     {.tracing = true},
     "FF FA 2C 65 00 00 25 80 FF F0  FF FA 2C 69 08 FF F0  FF FA 2C 6A 60 FF F0",
     {"log [TELCOM] TCP -> VSP response of SET_BAUDRATE [9600]",
      "log [TELCOM] TCP -> VSP response of SET_CONTROL [08]\r\nSet DTR Signal State ON",
      "log [TELCOM] TCP -> VSP notify linestate"},
     0},
    {"NothingIsLoggedOrReportedDroppedWhileTheLogIsOff",
     {.delivering = false},
     "41 FF FB 03 FF FA 2C 65 00 00 25 80 FF F0",
     {"send FF FD 03"},
     0},
    {"ARequestWaitsWithTheBytesBehindItOnceTheRoomForAnswersIsUsedUp",
     {.answerRoomBytes = 3},
     "FF FD 05 41 FF FD 05 42",
     {"send FF FC 05", "data 41"},
     2},
    {"RefusalsAndNoticesNeedNoRoom",
     {.answerRoomBytes = 0},
     "FF FC 05 FF FE 05 FF FA 2C 07 C0 FF F0 41",
     {"modem C0", "data 41"},
     0},
    {"AClosedPortsRequestsGoUnansweredWithoutRoom",
     {.delivering = false, .answerRoomBytes = 0},
     "FF FD 05 FF FA 18 01 FF F0 FF FB 01",
     {},
     0},
    {"AHeldFlowTakesOnlyTheIacOfACommand", {.held = true}, "FF FD 05 41", {}, 3},
    {"AHeldFlowDoesNotHoldAClosedPort",
     {.delivering = false, .held = true},
     "FF FD 05",
     {"send FF FC 05"},
     0},
};

class TelComTranscript : public ::testing::TestWithParam<TranscriptCase> {};

// The network may cut the stream anywhere: whole or one byte at a time, the transcript is the same.
TEST_P(TelComTranscript, IsTheSameWholeAndOneByteAtATime) {
    const TranscriptCase& c = GetParam();
    const std::vector<unsigned char> input = Bytes(c.input);
    for (const std::size_t piece : {input.size(), std::size_t{1}, std::size_t{5}}) {
        SCOPED_TRACE(piece);
        CTelComEngine engine;
        const DriveResult run = Drive(engine, input, c.ends, piece);
        EXPECT_EQ(run.transcript.lines, c.transcript);
        EXPECT_EQ(input.size() - run.consumed, static_cast<std::size_t>(c.unconsumed));
    }
}

INSTANTIATE_TEST_SUITE_P(TelComEngine, TelComTranscript, ::testing::ValuesIn(TranscriptCases),
                         [](const ::testing::TestParamInfo<TranscriptCase>& info) {
                             return std::string(info.param.name);
                         });

// Serial data up to the next command is offered as one stretch with its escapes undone; the application
// taking a part of it consumes the input that carries that part, an escaped 0xFF as both its bytes, and
// the rest is offered again as data, never read as the start of a command.
TEST(TelComEngine, DataUpToACommandIsOfferedInOneStretchWithItsEscapesUndone) {
    CTelComEngine engine;
    const std::vector<unsigned char> input = Bytes("41 FF FF 42 FF FF FF FB 01 43");
    CTelComEngine::Conditions conditions;
    conditions.delivering = true;

    CTelComEngine::Output output = engine.Receive(input, conditions);
    EXPECT_EQ(output.consumed, 0u);
    EXPECT_EQ(Hex(output.data.data(), output.data.size()), "41 FF 42 FF");

    conditions.dataTakenBytes = 3;
    output = engine.Receive(input, conditions);
    EXPECT_EQ(output.consumed, 4u) << "41, the escaped FF and 42";
    EXPECT_EQ(Hex(output.data.data(), output.data.size()), "FF");
    EXPECT_TRUE(output.events.empty());

    const std::span<const unsigned char> rest = std::span(input).subspan(4);
    conditions.dataTakenBytes = 0;
    output = engine.Receive(rest, conditions);
    EXPECT_EQ(output.consumed, 0u);
    EXPECT_EQ(Hex(output.data.data(), output.data.size()), "FF") << "the refused 0xFF is still data";

    conditions.dataTakenBytes = 1;
    output = engine.Receive(rest, conditions);
    EXPECT_EQ(output.consumed, 5u) << "the escaped FF and the command after it";
    EXPECT_EQ(Hex(output.data.data(), output.data.size()), "43");
    ASSERT_EQ(output.events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<CTelComEngine::SendToPeer>(output.events.front()));
}

TEST(TelComEngine, APeersNegotiationIsNotedUntilTheNextLinkUp) {
    CTelComEngine engine;
    CTelComEngine::Conditions conditions;
    engine.OnLinkUp(false);
    engine.Receive(Bytes("41 42"), conditions);
    EXPECT_FALSE(engine.PeerNegotiated()) << "serial data is no negotiation";
    engine.Receive(Bytes("FF FC 05"), conditions);
    EXPECT_TRUE(engine.PeerNegotiated());
    engine.OnLinkUp(false);
    EXPECT_FALSE(engine.PeerNegotiated());
    EXPECT_EQ(engine.LinkUps(), 2u);
}

// A converter that restarts is a new party: each connection offers COM port control and agrees it anew.
TEST(TelComEngine, EachConnectionOffersAndAgreesComPortControlAnew) {
    CTelComEngine engine;
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        Transcript transcript;
        for (const CTelComEngine::Event& event : engine.OnLinkUp(false).events)
            transcript.Add(event);
        for (const CTelComEngine::Event& event : engine.Receive(Bytes("FF FD 2C FF FB 00"), {}).events)
            transcript.Add(event);
        EXPECT_EQ(transcript.lines,
                  (std::vector<std::string>{ComPortOffer, ModemStateMask, LineStateMask, "send FF FD 00"}));
    }
}

} // namespace
