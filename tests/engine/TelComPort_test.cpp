// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTelComPort.h"
#include "CVSPDataBasic.h"
#include "CVSPLog.h"
#include "HexBytes.h"
#include "LinkSide.h"
#include "LinkStateCode.h"
#include "PortDeviceDouble.h"
#include "PortRuntime.h"
#include "TelcomDoubles.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

// Writes each hex byte followed by a space, so the result joins straight onto more hex text;
// Repeat("00", 30) gives thirty zero bytes that "FF F0" can follow directly.
std::string Repeat(const std::string& hexByte, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += hexByte + " ";
    return text;
}

// Counts non-overlapping occurrences: each search resumes just past the previous match, so "aaaa"
// holds "aa" twice, not three times.
int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Fixture that wires one CTelComPort to recording doubles: an open virtual port, a connected
// socket, data logging on, and a plain and a TLS link, so tests can see which link answers go to.
class TelComPortTest : public ::testing::Test {
protected:
    // Starts every test in the ordinary connected state; tests that need a closed port, another
    // socket state or no device change it before feeding bytes.
    TelComPortTest() {
        port.PortName = "COM9";
        runtime.vspState = VSP_OPENED;
        EnterLinkState(runtime.sockState, VSP_SOCKET_CONNECTED);
        port.LogData = true;
        portLog.OpenDataLog(port.PortName);
        engine.SetDevice(&vsport);
    }

    // Returns how many input bytes the engine consumed; tests compare it with the input length or
    // with the position where processing must stop.
    int Feed(const std::string& hex) {
        const std::vector<unsigned char> bytes = Bytes(hex);
        return engine.ProcessReceived(bytes.data(), static_cast<int>(bytes.size()));
    }

    // Puts AnswerQueueLimitBytes bytes in the port-to-net queue, the fill level at which the
    // AnswerRoom cases expect requests needing an answer to wait.
    void FillOutboundQueue() {
        side.portToNetQueue.Append(CChunkQueue::Chunk(CTelComPort::AnswerQueueLimitBytes, 0x61));
    }

    // Reads the whole data log as raw bytes; a file that cannot be opened yields an empty string,
    // which the not-logging cases rely on.
    std::string DataLog() const {
        std::ifstream file(portLog.DataLogPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // Members are built in declaration order: the folder exists before portLog uses its path, and
    // engine comes last because it holds references to every member above it.
    TemporaryDirectory folder;
    CVSPDataBasic port;
    PortRuntime runtime;
    LinkSide side;
    PortDeviceDouble vsport;
    RecordingLink plainLink;
    RecordingLink tlsLink;
    CVSPLog portLog{folder.Path()};
    CTrafficTap tap;
    CTelComPort engine{port, runtime, side, plainLink, tlsLink, portLog, tap};
};

// --- what the peer sends, what reaches the application, what is answered ---

struct ReceiveCase {
    // name labels the instantiated test; input is the peer's bytes as hex, delivered what the
    // device must receive, answered what must go out on the plain link.
    const char* name;
    std::string input;
    std::string delivered;
    std::string answered;
};

// Lets googletest print a failing parameter as its name instead of a byte dump.
void PrintTo(const ReceiveCase& c, std::ostream* out) {
    *out << c.name;
}

class ReceiveScript : public TelComPortTest, public ::testing::WithParamInterface<ReceiveCase> {};

// None of these cases holds data back, so the whole input must be consumed in one call.
TEST_P(ReceiveScript, WholeBlock) {
    const ReceiveCase& c = GetParam();
    EXPECT_EQ(Feed(c.input), static_cast<int>(Bytes(c.input).size()));
    EXPECT_EQ(vsport.delivered, Bytes(c.delivered));
    EXPECT_EQ(plainLink.sent, Bytes(c.answered));
}

// The parse state must carry from one block to the next: the network may split anywhere.
TEST_P(ReceiveScript, OneByteAtATime) {
    // Every IAC pair, three-byte negotiation and subnegotiation straddles calls here, and each
    // single byte must be reported as consumed, so the same expectations hold only if no byte is
    // buffered or lost between calls.
    const ReceiveCase& c = GetParam();
    for (unsigned char byte : Bytes(c.input))
        ASSERT_EQ(engine.ProcessReceived(&byte, 1), 1);
    EXPECT_EQ(vsport.delivered, Bytes(c.delivered));
    EXPECT_EQ(plainLink.sent, Bytes(c.answered));
}

// The reply to a terminal-type SEND: IAC SB, option 0x18, a 00 byte, four name bytes, then IAC SE.
const std::string TERMINAL_TYPE_DUMP = "FF FA 18 00 44 55 4D 50 00 FF F0";
// Asked for once COM port control is agreed: every modem line, and break and line errors.
const std::string MASKS = "FF FA 2C 0B FF FF FF F0 FF FA 2C 0A 1E FF F0";

// Worked cases: FF FF inside data becomes one FF; WILL SGA and DO SGA share one flag, so only the
// first gets an answer; DO ECHO is refused each time; WILL then DO COM-PORT sends both agreements
// followed by the two mask requests; a subnegotiation with 32 bytes after SB (option, 01, 30
// zeros) is still answered, while one of 33 or more is skipped up to IAC SE, and an escaped FF FF
// inside it does not end the skip.
INSTANTIATE_TEST_SUITE_P(
    TelComPort, ReceiveScript,
    ::testing::Values(ReceiveCase{"DoubledIacIsOneDataByte", "41 FF FF 42", "41 FF 42", ""},
                      ReceiveCase{"NopKeepsTheNextByte", "FF F1 41", "41", ""},
                      ReceiveCase{"GoAheadAndStraySeKeepTheNextByte", "FF F9 42 FF F0 43", "42 43", ""},
                      ReceiveCase{"WillSgaAnsweredOnce", "FF FB 03 FF FB 03", "", "FF FD 03"},
                      ReceiveCase{"SgaFlagSharedByWillAndDo", "FF FB 03 FF FD 03", "", "FF FD 03"},
                      ReceiveCase{"DoSgaAnsweredOnce", "FF FD 03 FF FD 03 FF FB 03", "", "FF FB 03"},
                      ReceiveCase{"WillEchoAnsweredOnce", "FF FB 01 FF FB 01", "", "FF FD 01"},
                      ReceiveCase{"DoEchoRefusedEveryTime", "FF FD 01 FF FD 01", "", "FF FC 01 FF FC 01"},
                      ReceiveCase{"DoEchoAlsoAnswersWillEcho", "FF FD 01 FF FB 01", "", "FF FC 01"},
                      ReceiveCase{"DoTerminalTypeAcceptedEveryTime", "FF FD 18 FF FD 18", "",
                                  "FF FB 18 FF FB 18"},
                      ReceiveCase{"TerminalTypeSendAnsweredWithDump", "FF FD 18 FF FA 18 01 FF F0", "",
                                  "FF FB 18 " + TERMINAL_TYPE_DUMP},
                      ReceiveCase{"TerminalTypeIsNotAnswered", "FF FA 18 00 41 FF F0", "", ""},
                      ReceiveCase{"ComPortAgreed", "FF FB 2C FF FD 2C", "", "FF FD 2C FF FB 2C " + MASKS},
                      ReceiveCase{"BinaryAgreed", "FF FD 00 FF FB 00", "", "FF FB 00 FF FD 00"},
                      ReceiveCase{"OtherOptionsRefused", "FF FB 05 FF FD 05", "", "FF FE 05 FF FC 05"},
                      ReceiveCase{"WontAndDontNotAnswered", "FF FC 05 FF FE 05 FF FC 01 FF FE 03", "", ""},
                      ReceiveCase{"NegotiationBetweenData", "41 FF FD 05 42", "41 42", "FF FC 05"},
                      ReceiveCase{"IacAndOtherByteInSubnegotiationDropsIt", "FF FA 18 01 FF 41 42", "42", ""},
                      ReceiveCase{"SubnegotiationOfFullLengthHandled",
                                  "FF FA 18 01 " + Repeat("00", 30) + "FF F0", "", TERMINAL_TYPE_DUMP},
                      ReceiveCase{"OverlongSubnegotiationDiscardedToItsEnd",
                                  "FF FA 18 01 " + Repeat("41", 31) + "FF F0 44", "44", ""},
                      ReceiveCase{"OverlongSubnegotiationWithEscapedIac",
                                  "FF FA 05 " + Repeat("41", 40) + "FF FF 41 FF F0 FF FF 45", "FF 45", ""}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return std::string(info.param.name); });

// --- receive flow control and refused writes ---

constexpr serial::FlowControl DtrHandshake{.dtrInput = true};
// Each of these constants turns on input handshaking for a single line and leaves the other
// FlowControl fields at their defaults.
constexpr serial::FlowControl RtsHandshake{.rtsInput = true};

// consumed is how many input bytes the engine takes before it holds; delivered is what reaches the
// device by then.
struct FlowCase {
    const char* name;
    serial::FlowControl flow;
    bool dtr;
    bool rts;
    std::string input;
    int consumed;
    std::string delivered;
};

void PrintTo(const FlowCase& c, std::ostream* out) {
    *out << c.name;
}

class ReceiveFlow : public TelComPortTest, public ::testing::WithParamInterface<FlowCase> {};

// The flow settings and line levels are set on the device double before any byte is fed, so the
// engine sees them when it decides whether to hold.
TEST_P(ReceiveFlow, StopsBeforeTheHeldByte) {
    const FlowCase& c = GetParam();
    vsport.flow = c.flow;
    vsport.dtr = c.dtr;
    vsport.rts = c.rts;
    EXPECT_EQ(Feed(c.input), c.consumed);
    EXPECT_EQ(vsport.delivered, Bytes(c.delivered));
}

// With DTR or RTS handshaking and that line off, nothing is taken. Lines off without an input
// handshake do not hold. The last case shows that a leading IAC is still consumed (1 of 4 bytes)
// while the DO after it waits.
INSTANTIATE_TEST_SUITE_P(
    TelComPort, ReceiveFlow,
    ::testing::Values(FlowCase{"DtrHandshakeWithDtrOff", DtrHandshake, false, true, "41 42", 0, ""},
                      FlowCase{"DtrHandshakeWithDtrOn", DtrHandshake, true, true, "41 42", 2, "41 42"},
                      FlowCase{"RtsHandshakeWithRtsOff", RtsHandshake, true, false, "41 42", 0, ""},
                      FlowCase{"RtsHandshakeWithRtsOn", RtsHandshake, true, true, "41 42", 2, "41 42"},
                      FlowCase{"LinesOffWithoutHandshake",
                               {.ctsOutput = true, .xonOutput = true, .xoffInput = true},
                               false,
                               false,
                               "41 42",
                               2,
                               "41 42"},
                      FlowCase{"LeadingIacTakenThenHeld", DtrHandshake, false, true, "FF FD 05 41", 1, ""}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

// The first call stops after the IAC. The second resumes with FD 05 41, so the engine must
// remember the IAC it already took, complete DO STATUS and answer WONT (FF FC 05).
TEST_F(TelComPortTest, HeldInputResumesWhereItStopped) {
    vsport.flow = DtrHandshake;
    vsport.dtr = false;
    ASSERT_EQ(Feed("FF FD 05 41"), 1);
    EXPECT_TRUE(plainLink.sent.empty());
    vsport.dtr = true;
    EXPECT_EQ(Feed("FD 05 41"), 3);
    EXPECT_EQ(plainLink.sent, Bytes("FF FC 05"));
    EXPECT_EQ(vsport.delivered, Bytes("41"));
}

// A refused escaped 0xFF must stay escaped: offered again, it is data, not the start of a command.
TEST_F(TelComPortTest, RefusedWriteLeavesTheRestUnconsumed) {
    // bytesAccepted limits what the double takes. At 1, only 41 goes through and the escaped pair
    // stays unconsumed. Raised to 2, FF FF is taken whole and its single FF is delivered.
    vsport.bytesAccepted = 1;
    ASSERT_EQ(Feed("41 FF FF 42 43"), 1);
    vsport.bytesAccepted = 2;
    ASSERT_EQ(Feed("FF FF 42 43"), 2) << "the 0xFF taken stands for both bytes of its escape";
    vsport.bytesAccepted = 100;
    ASSERT_EQ(Feed("42 43"), 2);
    EXPECT_EQ(vsport.delivered, Bytes("41 FF 42 43"));
    EXPECT_TRUE(plainLink.sent.empty());
    // Both counters count payload bytes: four here, not the six wire bytes consumed across the
    // three calls.
    EXPECT_EQ(side.counters.netReceived, 4u);
    EXPECT_EQ(side.counters.portWritten, 4u);
}

TEST_F(TelComPortTest, DeliveredBytesAreCountedAndDumpedOneByOne) {
    // Five wire bytes carry four data bytes because the FF FF escape yields one byte, and each
    // delivered byte gets its own one-byte log entry.
    ASSERT_EQ(Feed("41 43 FF FF 42"), 5);
    EXPECT_EQ(side.counters.netReceived, 4u);
    EXPECT_EQ(side.counters.portWritten, 4u);
    EXPECT_EQ(CountOf(DataLog(), "[TCP->VSP : 1]\r\n"), 4);
}

// Data between commands, escaped 0xFF bytes and all, reaches the device in one write, and no byte beyond what
// the device took is consumed.
TEST_F(TelComPortTest, DataBetweenCommandsIsWrittenInRunsThatStopWhereTheDeviceStops) {
    // With room for three bytes the first write takes 41 42 FF, which cost four input bytes; 43 44
    // 45 is left for the next call.
    vsport.bytesAccepted = 3;
    ASSERT_EQ(Feed("41 42 FF FF 43 44 45"), 4);
    vsport.bytesAccepted = 100;
    // The NOP (FF F1) splits this call's data into two runs, 43 44 45 and 46 47, so three writes
    // occur in all.
    ASSERT_EQ(Feed("43 44 45 FF F1 46 47"), 7);
    EXPECT_EQ(vsport.delivered, Bytes("41 42 FF 43 44 45 46 47"));
    EXPECT_EQ(side.counters.portWritten, 8u);
    EXPECT_EQ(vsport.writeCalls, 3) << "one write per stretch between commands";
}

// Nobody to deliver to: data is dropped and traced, flow control does not hold, commands are still answered.
TEST_F(TelComPortTest, ClosedPortDropsDataButAnswers) {
    // A closed port with DTR handshake and DTR off still consumes all 7 bytes: 41, the escaped FF
    // and 42 are dropped with three DROPPED entries, and DO STATUS still gets its WONT.
    runtime.vspState = VSP_CLOSED;
    vsport.flow = DtrHandshake;
    vsport.dtr = false;
    EXPECT_EQ(Feed("41 FF FF FF FD 05 42"), 7);
    EXPECT_TRUE(vsport.delivered.empty());
    EXPECT_EQ(plainLink.sent, Bytes("FF FC 05"));
    // Dropped bytes are not counted as received from the network.
    EXPECT_EQ(side.counters.netReceived, 0u);
    EXPECT_EQ(CountOf(DataLog(), "[TCP->VSP : 1(DROPPED)]\r\n"), 3);
}

TEST_F(TelComPortTest, WithoutVirtualPortDataIsDropped) {
    // With no device, data bytes 41 and 42 are dropped. The modem-state notice (C0: RING and DCD
    // bits set, DSR bit clear) still updates PeerLines, leaving DSR on.
    engine.SetDevice(nullptr);
    EXPECT_EQ(Feed("41 FF FA 2C 07 C0 FF F0 42"), 9);
    EXPECT_EQ(side.counters.netReceived, 0u);
    EXPECT_EQ(engine.PeerLines().dsr, 1);
    EXPECT_EQ(CountOf(DataLog(), "(DROPPED)"), 2);
}

TEST_F(TelComPortTest, EmptyInputConsumesNothing) {
    // A zero length consumes nothing, whether the pointer is null or valid.
    EXPECT_EQ(engine.ProcessReceived(nullptr, 0), 0);
    const unsigned char byte = 0x41;
    EXPECT_EQ(engine.ProcessReceived(&byte, 0), 0);
    EXPECT_TRUE(vsport.delivered.empty());
}

// Garbage rich in IAC, SB and SE, split anywhere, against a port that refuses bytes now and then: every
// call consumes a count within its input, and offering the rest again always gets through.
TEST_F(TelComPortTest, ArbitraryInputIsAlwaysConsumed) {
    // Logging is off so that 65536 bytes do not each write log lines; the fixed seed makes a
    // failure repeat with the same input.
    port.LogData = false;
    std::mt19937 random(2217);
    const unsigned char tokens[] = {0xFF, 0xFA, 0xF0, 0x2C, 0x18, 0x07, 0xFB, 0xFD, 0x41, 0x00};
    std::vector<unsigned char> input(1 << 16);
    for (unsigned char& byte : input)
        byte = random() % 3 ? tokens[random() % sizeof tokens] : static_cast<unsigned char>(random());
    // Each call takes at least one byte in three on average; far more calls than bytes means it is stuck.
    const size_t callLimit = input.size() * 16;
    size_t offset = 0;
    for (size_t calls = 0; offset < input.size(); ++calls) {
        ASSERT_LT(calls, callLimit) << "stuck at offset " << offset;
        // Lets the device take 0 to 3 more bytes than it has delivered so far, so writes are often
        // refused part-way.
        vsport.bytesAccepted = static_cast<int>(vsport.delivered.size() + random() % 4);
        // Each call offers 1 to 64 bytes, clipped to what is left of the input.
        const int length = static_cast<int>(std::min<size_t>(1 + random() % 64, input.size() - offset));
        const int consumed = engine.ProcessReceived(input.data() + offset, length);
        ASSERT_GE(consumed, 0);
        ASSERT_LE(consumed, length);
        offset += consumed;
    }
    // Every byte counted as written must actually have reached the device.
    EXPECT_EQ(side.counters.portWritten, static_cast<uint64_t>(vsport.delivered.size()));
}

// --- answers the link cannot take now, and connections that end ---

struct WaitCase {
    // name labels the case; input is the peer's bytes before the test appends data byte 42.
    const char* name;
    std::string input;
    int consumedWhileFull; // up to the byte that waits for room
};

void PrintTo(const WaitCase& c, std::ostream* out) {
    *out << c.name;
}

class AnswerRoom : public TelComPortTest, public ::testing::WithParamInterface<WaitCase> {};

// A peer that asks without reading must not grow the outbound queue: what may need an answer waits, with
// the bytes behind it, until the queue has room; what needs none passes.
TEST_P(AnswerRoom, RequestsWaitForRoomAndAreAnsweredOnceItIsThere) {
    const WaitCase& c = GetParam();
    FillOutboundQueue();
    // The trailing 42 checks that data behind a waiting request is held too, not delivered past
    // it.
    const std::vector<unsigned char> input = Bytes(c.input + " 42");
    const int consumed = engine.ProcessReceived(input.data(), static_cast<int>(input.size()));
    // In "Do", 41 FF FD is taken and the option byte 05 waits. In "TerminalTypeSend", six bytes up
    // to the IAC before SE are taken and F0 waits. In the last case the WONT, DONT and modem
    // notice pass, and only the final DO's option waits, at byte 16.
    ASSERT_EQ(consumed, c.consumedWhileFull);
    // Nothing was appended for the waiting request, so the queue stays exactly at its limit.
    EXPECT_EQ(side.PortToNetQueued(), static_cast<int32_t>(CTelComPort::AnswerQueueLimitBytes));
    // Offering the rest again while the queue is still full consumes nothing, so a caller can
    // retry without losing the request.
    EXPECT_EQ(engine.ProcessReceived(input.data() + consumed, static_cast<int>(input.size()) - consumed), 0);

    // Once the queue is emptied, the same remainder is taken whole, and 41 and 42 both end up
    // delivered.
    side.portToNetQueue.Clear();
    const int rest = static_cast<int>(input.size()) - consumed;
    EXPECT_EQ(engine.ProcessReceived(input.data() + consumed, rest), rest);
    EXPECT_EQ(vsport.delivered, Bytes("41 42"));
}

INSTANTIATE_TEST_SUITE_P(
    TelComPort, AnswerRoom,
    ::testing::Values(WaitCase{"Do", "41 FF FD 05", 3}, WaitCase{"Will", "41 FF FB 05", 3},
                      WaitCase{"TerminalTypeSend", "41 FF FA 18 01 FF F0", 6},
                      WaitCase{"RefusalsAndNoticesPassFirst",
                               "41 FF FC 05 FF FE 05 FF FA 2C 07 C0 FF F0 FF FD 05", 16}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// Nobody keeps a closed port's bytes to offer them again: its requests are read and let go.
TEST_F(TelComPortTest, ClosedPortLeavesRequestsUnansweredWhileTheQueueIsFull) {
    // A closed port consumes all 13 bytes even with a full queue, so DO STATUS, terminal-type SEND
    // and WILL ECHO are read and left unanswered rather than held.
    runtime.vspState = VSP_CLOSED;
    FillOutboundQueue();
    EXPECT_EQ(Feed("FF FD 05 41 FF FA 18 01 FF F0 FF FB 01"), 13);
    EXPECT_EQ(side.PortToNetQueued(), static_cast<int32_t>(CTelComPort::AnswerQueueLimitBytes));
    EXPECT_TRUE(plainLink.sent.empty());
}

TEST_F(TelComPortTest, WithoutConnectionRequestsAreReadAndNotAnswered) {
    // With the socket awaiting reconnect no answer is sent or queued, but data byte 41 still
    // reaches the device.
    runtime.sockState.Enter(LinkState::AwaitingReconnect);
    EXPECT_EQ(Feed("FF FD 05 41 FF FA 18 01 FF F0 FF FB 01"), 13);
    EXPECT_TRUE(plainLink.sent.empty());
    EXPECT_TRUE(side.portToNetQueue.IsEmpty());
    EXPECT_EQ(vsport.delivered, Bytes("41"));
}

TEST_F(TelComPortTest, ANewConnectionHearsNothingMeantForTheOldOne) {
    // These queued outbound bytes stand for traffic meant for the old peer, which
    // OnConnectionStarted must discard.
    const std::vector<unsigned char> queued = Bytes("FF FC 05 41");
    side.portToNetQueue.Append(queued.data(), queued.size());
    // The old peer left in the middle of a request.
    ASSERT_EQ(Feed("FF FD"), 2);
    // Starting a connection also drops the half-read IAC DO, so 68 69 arrive as data instead of 68
    // completing the old command; the only bytes sent are the new connection's WILL COM-PORT
    // offer.
    engine.OnConnectionStarted();
    EXPECT_TRUE(side.portToNetQueue.IsEmpty());
    EXPECT_EQ(Feed("68 69"), 2);
    EXPECT_EQ(vsport.delivered, Bytes("68 69"));
    EXPECT_EQ(plainLink.sent, Bytes("FF FB 2C")) << "only the offer of COM port control";
}

// The old peer's bytes still queued reach the application, but what it asked is not answered to the new
// peer, and a command it left unfinished at its last byte is not completed by the new peer's first ones.
TEST_F(TelComPortTest, BytesOfTheOldConnectionStillQueuedAreReadToTheirEndAndNotAnswered) {
    ASSERT_EQ(Feed("FF FD"), 2);
    // Ten bytes of the old peer remain in netToPortQueue when the connection starts. The 14 bytes
    // fed afterwards begin with those same ten, followed by the new peer's FF FD 07 43.
    const std::vector<unsigned char> rest = Bytes("05 41 FF FD 06 FF FB 2C 42 FF");
    side.netToPortQueue.Append(rest.data(), rest.size());
    engine.OnConnectionStarted();
    const std::vector<unsigned char> bytes = Bytes("05 41 FF FD 06 FF FB 2C 42 FF FF FD 07 43");
    // Among the old bytes, 05 completes the old DO, and DO 06 and WILL 2C go unanswered. The old
    // trailing FF does not join the new FF, so FF FD 07 is read as the new peer's DO and refused
    // with FF FC 07.
    EXPECT_EQ(engine.ProcessReceived(bytes.data(), static_cast<int>(bytes.size())), 14);
    EXPECT_EQ(vsport.delivered, Bytes("41 42 43"));
    EXPECT_EQ(plainLink.sent, Bytes("FF FB 2C FF FC 07")) << "the offer, then the answer to the new peer";
}

// The queue hands the old peer's bytes over chunk by chunk: a command cut between two chunks is still read
// as one.
TEST_F(TelComPortTest, BytesOfTheOldConnectionReadInPiecesAreOneStream) {
    // Four old bytes are queued and then fed in two calls; the second call also carries the new
    // peer's 68.
    const std::vector<unsigned char> old = Bytes("FF FD 63 41");
    side.netToPortQueue.Append(old.data(), old.size());
    engine.OnConnectionStarted();
    // IAC DO arrives in one call and its option 63 in the next. Both belong to the old peer, so DO
    // 99 is parsed whole but not answered.
    EXPECT_EQ(Feed("FF FD"), 2);
    EXPECT_EQ(Feed("63 41 68"), 3);
    EXPECT_EQ(vsport.delivered, Bytes("41 68"));
    EXPECT_EQ(plainLink.sent, Bytes("FF FB 2C")) << "only the offer of COM port control";
}

// --- modem state from the peer ---

struct ModemCase {
    // ring, dsr, cts and dcd are the expected line levels, 1 for on and 0 for off, both in
    // PeerLines and in the sets made on the device.
    const char* name;
    std::string input;
    int ring, dsr, cts, dcd;
};

void PrintTo(const ModemCase& c, std::ostream* out) {
    *out << c.name;
}

class ModemState : public TelComPortTest, public ::testing::WithParamInterface<ModemCase> {};

// The values must be kept in PeerLines and also set on the open device, matching LineSets exactly.
TEST_P(ModemState, AppliedToRecordAndOpenPort) {
    const ModemCase& c = GetParam();
    ASSERT_EQ(Feed(c.input), static_cast<int>(Bytes(c.input).size()));
    EXPECT_EQ(engine.PeerLines().dsr, c.dsr);
    EXPECT_EQ(engine.PeerLines().cts, c.cts);
    EXPECT_EQ(engine.PeerLines().dcd, c.dcd);
    const LineSets expected{{"RING", c.ring}, {"DSR", c.dsr}, {"CTS", c.cts}, {"DCD", c.dcd}};
    EXPECT_EQ(vsport.lineSets, expected);
}

// A set bit turns its line off: 0x40 RING, 0x20 DSR, 0x10 CTS, 0x80 DCD, so 30 gives DSR and CTS
// off with RING and DCD on. Bits 0x0F change nothing. An FF value must be doubled, so FF FF is one
// byte with all bits set. Both 07 and 6B are accepted as the notice code.
INSTANTIATE_TEST_SUITE_P(
    TelComPort, ModemState,
    ::testing::Values(ModemCase{"ClearBitsAreOn", "FF FA 2C 07 00 FF F0", 1, 1, 1, 1},
                      ModemCase{"DsrAndCtsOffRingAndDcdOn", "FF FA 2C 6B 30 FF F0", 1, 0, 0, 1},
                      ModemCase{"RingBitSetIsRingOff", "FF FA 2C 07 40 FF F0", 0, 1, 1, 1},
                      ModemCase{"CarrierBitSetIsCarrierOff", "FF FA 2C 07 80 FF F0", 1, 1, 1, 0},
                      ModemCase{"DeltaBitsIgnored", "FF FA 2C 07 0F FF F0", 1, 1, 1, 1},
                      ModemCase{"EscapedAllBitsSetAllOff", "FF FA 2C 07 FF FF FF F0", 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<ModemCase>& info) { return std::string(info.param.name); });

// A monitor hears what the application gets, without the Telnet commands around it, and the peer's lines.
TEST_F(TelComPortTest, ATapHearsTheApplicationsBytesAndThePeersModemLines) {
    // This local listener records every byte block and line event the tap forwards, and checks
    // that each byte block is marked as going to the application.
    struct Listener : CTrafficTap::Listener {
        void OnBytes(TrafficDirection direction, const unsigned char* data, std::size_t length) override {
            EXPECT_EQ(direction, TrafficDirection::ToApplication);
            bytes.insert(bytes.end(), data, data + length);
        }
        void OnLineEvent(const char* kind, const QJsonObject& values) override {
            events.push_back(kind);
            lines = values;
        }
        std::vector<unsigned char> bytes;
        std::vector<std::string> events;
        QJsonObject lines;
    } listener;
    tap.SetListener(&listener);
    // The escape and the modem notice are stripped, so the tap sees 41 FF 42 and exactly one
    // modem_lines event.
    const std::string input = "41 FF FF FF FA 2C 07 80 FF F0 42";
    ASSERT_EQ(Feed(input), static_cast<int>(Bytes(input).size()));
    EXPECT_EQ(listener.bytes, Bytes("41 FF 42"));
    EXPECT_EQ(listener.events, std::vector<std::string>{"modem_lines"});
    // The tap reports each bit as set or clear: 0x80 shows dcd true, while in ModemState the same
    // value sets PeerLines dcd to 0.
    EXPECT_EQ(listener.lines, (QJsonObject{{"cts", false}, {"dsr", false}, {"ring", false}, {"dcd", true}}));
}

TEST_F(TelComPortTest, ModemStateLoggedWithResultCodes) {
    // With setResult false each logged set ends in [0]. 0x50 sets the RING and CTS bits, so RING
    // and CTS go FALSE while DSR and DCD stay TRUE.
    vsport.setResult = false;
    Feed("FF FA 2C 07 50 FF F0");
    const std::string log = DataLog();
    EXPECT_NE(log.find("[TELCOM] TCP -> VSP SetRING(FALSE) [0]\r\n"), std::string::npos);
    EXPECT_NE(log.find("[TELCOM] TCP -> VSP SetDSR(TRUE) [0]\r\n"), std::string::npos);
    EXPECT_NE(log.find("[TELCOM] TCP -> VSP SetCTS(FALSE) [0]\r\n"), std::string::npos);
    EXPECT_NE(log.find("[TELCOM] TCP -> VSP SetDCD(TRUE) [0]\r\n"), std::string::npos);
}

TEST_F(TelComPortTest, ModemStateOfAClosedPortIsOnlyKept) {
    // With the device closed nothing is set on it. PeerLines still follows the last notice (0x30:
    // DSR and CTS off, DCD on), and each of the eight texts from the two notices is logged exactly
    // once.
    vsport.opened = false;
    Feed("FF FA 2C 07 C0 FF F0");
    Feed("FF FA 2C 07 30 FF F0");
    EXPECT_TRUE(vsport.lineSets.empty());
    EXPECT_EQ(engine.PeerLines().dsr, 0);
    EXPECT_EQ(engine.PeerLines().cts, 0);
    EXPECT_EQ(engine.PeerLines().dcd, 1);
    const std::string log = DataLog();
    for (const char* text : {"[TELCOM] TCP -> VSP SetRING(TRUE) : VSP IS CLOSED.\r\n",
                             "[TELCOM] TCP -> VSP SetDSR(FALSE) : VSP IS CLOSED. \r\n",
                             "[TELCOM] TCP -> VSP SetCTS(FALSE) : VSP IS CLOSED. \r\n",
                             "[TELCOM] TCP -> VSP SetDCD(TRUE) : VSP IS CLOSED. \r\n",
                             "[TELCOM] TCP -> VSP SetRING(FALSE) : VSP IS CLOSED. \r\n",
                             "[TELCOM] TCP -> VSP SetDSR(TRUE) : VSP IS CLOSED. \r\n",
                             "[TELCOM] TCP -> VSP SetCTS(TRUE) : VSP IS CLOSED. \r\n",
                             "[TELCOM] TCP -> VSP SetDCD(FALSE) : VSP IS CLOSED. \r\n"})
        EXPECT_EQ(CountOf(log, text), 1) << text;
}

TEST_F(TelComPortTest, ModemStateWithoutValueChangesNothing) {
    // A notice with no value byte (FF F0 straight after 07) must leave the device and the
    // PeerLines from the earlier all-clear notice unchanged.
    Feed("FF FA 2C 07 00 FF F0");
    vsport.lineSets.clear();
    Feed("FF FA 2C 07 FF F0");
    EXPECT_EQ(engine.PeerLines().dsr, 1);
    EXPECT_TRUE(vsport.lineSets.empty());
}

// --- data log texts of the peer's answers and of negotiation ---

struct LogCase {
    // text is a fragment that must appear exactly once in the data log.
    const char* name;
    std::string input;
    std::string text;
};

void PrintTo(const LogCase& c, std::ostream* out) {
    *out << c.name;
}

class DataLogText : public TelComPortTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(DataLogText, WrittenWhenLoggingData) {
    Feed(GetParam().input);
    EXPECT_EQ(CountOf(DataLog(), GetParam().text), 1) << DataLog();
}

TEST_P(DataLogText, NothingWhenNotLoggingData) {
    // With LogData off nothing at all may reach the data log, so the file stays empty.
    port.LogData = false;
    Feed(GetParam().input);
    EXPECT_EQ(DataLog(), "");
}

// The peer's replies use codes 0x65 to 0x6A. The four-byte baud rate 00 00 25 80 is read
// big-endian as 9600. SET_CONTROL values 08, 0C and 05 each name their signal change. Unknown
// option 0x63 is logged as decimal 99, and an option name line is followed directly by the next
// entry.
INSTANTIATE_TEST_SUITE_P(
    TelComPort, DataLogText,
    ::testing::Values(
        LogCase{"BaudRateAnswer", "FF FA 2C 65 00 00 25 80 FF F0",
                "[TELCOM] TCP -> VSP response of SET_BAUDRATE [9600]\r\n"},
        LogCase{"DataSizeAnswer", "FF FA 2C 66 07 FF F0",
                "[TELCOM] TCP -> VSP response of SET_DATASIZE [7]\r\n"},
        LogCase{"ParityAnswer", "FF FA 2C 67 03 FF F0",
                "[TELCOM] TCP -> VSP response of SET_PARITY 1:NONE,2:ODD,3:EVEN,4:MARK,5:SPACE [3]\r\n"},
        LogCase{"StopSizeAnswer", "FF FA 2C 68 02 FF F0",
                "[TELCOM] TCP -> VSP response of SET_STOPSIZE 1:1,2:2,3:1.5 [2]\r\n"},
        LogCase{"ControlAnswerDtrOn", "FF FA 2C 69 08 FF F0",
                "[TELCOM] TCP -> VSP response of SET_CONTROL [08]\r\nSet DTR Signal State ON\r\n"},
        LogCase{"ControlAnswerRtsOff", "FF FA 2C 69 0C FF F0",
                "[TELCOM] TCP -> VSP response of SET_CONTROL [0C]\r\nSet RTS Signal State OFF\r\n"},
        LogCase{"ControlAnswerBreakOn", "FF FA 2C 69 05 FF F0",
                "[TELCOM] TCP -> VSP response of SET_CONTROL [05]\r\nSet BREAK State ON\r\n"},
        LogCase{"LineStateNotice", "FF FA 2C 6A 60 FF F0", "[TELCOM] TCP -> VSP notify linestate\r\n"},
        LogCase{"OptionNameThenRefusal", "FF FB 05", "STATUS\r\n[2"},
        LogCase{"Refusal", "FF FB 05", "<DONT> STATUS\r\n"},
        LogCase{"UnnamedOptionByNumber", "FF FD 63", "<WONT> 99\r\n"},
        LogCase{"EchoRefusal", "FF FD 01", "<WONT> ECHO\r\n"},
        LogCase{"SgaAcceptance", "FF FB 03", "<DO> SUPPRESS GO AHEAD\r\n"}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

// --- commands to the access server ---

struct CommandCase {
    // command selects the COM-PORT subcommand. value32 is used for the baud rate, value8 for the
    // one-byte commands, and bytes is the expected wire form.
    const char* name;
    int command;
    uint32_t value32;
    uint8_t value8;
    std::string bytes;
};

void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

class ComPortCommand : public TelComPortTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ComPortCommand, SentInOneCall) {
    const CommandCase& c = GetParam();
    engine.SendComPortCommand(c.command, c.value32, c.value8);
    EXPECT_EQ(plainLink.sent, Bytes(c.bytes));
}

// The baud rate goes out as four big-endian bytes, so 115200 is 00 01 C2 00. Any FF in a value is
// doubled, so 0x0000FFFF becomes 00 00 FF FF FF FF. Commands 0 and 6 lie outside 1 to 5 and send
// nothing.
INSTANTIATE_TEST_SUITE_P(
    TelComPort, ComPortCommand,
    ::testing::Values(CommandCase{"BaudRate115200", 1, 115200, 0, "FF FA 2C 01 00 01 C2 00 FF F0"},
                      CommandCase{"BaudRateBytes255Doubled", 1, 0x0000FFFF, 0,
                                  "FF FA 2C 01 00 00 FF FF FF FF FF F0"},
                      CommandCase{"DataSize", 2, 0, 7, "FF FA 2C 02 07 FF F0"},
                      CommandCase{"Parity", 3, 0, 3, "FF FA 2C 03 03 FF F0"},
                      CommandCase{"StopSize", 4, 0, 2, "FF FA 2C 04 02 FF F0"},
                      CommandCase{"ControlDtrOn", 5, 0, 8, "FF FA 2C 05 08 FF F0"},
                      CommandCase{"ValueByte255Doubled", 5, 0, 255, "FF FA 2C 05 FF FF FF F0"},
                      CommandCase{"UnknownZero", 0, 9600, 1, ""}, CommandCase{"UnknownSix", 6, 9600, 1, ""}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(TelComPortTest, TlsPortSendsOverTlsLinkOnly) {
    // With SSLUse set, both the data-size command and the answer to DO STATUS go over tlsLink, in
    // call order.
    port.SSLUse = true;
    engine.SendComPortCommand(CTelComEngine::SET_DATASIZE, 0, 8);
    Feed("FF FD 05");
    EXPECT_TRUE(plainLink.sent.empty());
    EXPECT_EQ(tlsLink.sent, Bytes("FF FA 2C 02 08 FF F0 FF FC 05"));
}

TEST_F(TelComPortTest, TlsPortBeforeHandshakeDropsSends) {
    port.SSLUse = true;
    // A TLS link that accepts nothing swallows the baud-rate command and the WILL TERMINAL-TYPE
    // answer. Receiving still completes: all four bytes are taken and 41 is delivered.
    tlsLink.accepting = false;
    engine.SendComPortCommand(CTelComEngine::SET_BAUDRATE, 9600, 0);
    EXPECT_EQ(Feed("FF FD 18 41"), 4);
    EXPECT_TRUE(plainLink.sent.empty());
    EXPECT_TRUE(tlsLink.sent.empty());
    EXPECT_EQ(vsport.delivered, Bytes("41"));
}

// --- a whole session as a converter opens it ---

// What an access server sends as a client connects, in order: it offers the COM port option, asks for and
// offers suppress-go-ahead, offers to echo, asks for the terminal type and then for its value, tells its
// modem lines, sends its first bytes (one of them 0xFF), and asks for an option nobody knows.
const std::string ConverterGreeting = "FF FB 2C  FF FD 03  FF FB 03  FF FB 01  FF FD 18  FF FA 18 01 FF F0 "
                                      "FF FA 2C 6B 30 FF F0  4F 4B 0D 0A FF FF  FF FD 05";
// Answered in the same order: the COM port option agreed, SGA agreed once for both directions, the echo
// accepted, the terminal type agreed and told, the unknown option refused.
const std::string GreetingAnswers =
    "FF FD 2C  FF FB 03  FF FD 01  FF FB 18 " + TERMINAL_TYPE_DUMP + " FF FC 05";

// The greeting cut in two at every place the network could cut it gives the same transcript.
TEST(TelComTranscript, AConverterGreetingGivesTheSameAnswersDataAndLinesWhereverItIsCut) {
    // Each cut, from 0 through the full length, gets a fresh engine and fresh doubles so no state
    // carries from one split to the next; only the log folder is shared.
    const std::vector<unsigned char> greeting = Bytes(ConverterGreeting);
    TemporaryDirectory folder;
    for (std::size_t cut = 0; cut <= greeting.size(); ++cut) {
        SCOPED_TRACE(cut);
        CVSPDataBasic port;
        PortRuntime runtime;
        LinkSide side;
        runtime.vspState = VSP_OPENED;
        EnterLinkState(runtime.sockState, VSP_SOCKET_CONNECTED);
        PortDeviceDouble vsport;
        RecordingLink plainLink;
        RecordingLink tlsLink;
        CVSPLog portLog{folder.Path()};
        CTrafficTap tap;
        CTelComPort engine{port, runtime, side, plainLink, tlsLink, portLog, tap};
        engine.SetDevice(&vsport);

        // head and tail split the greeting at cut, and both calls must consume everything, which
        // also covers an empty first or second part.
        const int head = static_cast<int>(cut);
        const int tail = static_cast<int>(greeting.size() - cut);
        ASSERT_EQ(engine.ProcessReceived(greeting.data(), head), head);
        ASSERT_EQ(engine.ProcessReceived(greeting.data() + cut, tail), tail);

        // WILL SGA after DO SGA gets no reply because the flag is shared. COM-PORT is agreed only
        // from the peer's WILL, so no mask requests follow, unlike ComPortAgreed.
        // OnConnectionStarted is never called, so no offer comes first.
        EXPECT_EQ(plainLink.sent, Bytes(GreetingAnswers));
        EXPECT_TRUE(tlsLink.sent.empty());
        // The trailing FF FF is a single data byte, so five bytes reach the device.
        EXPECT_EQ(vsport.delivered, Bytes("4F 4B 0D 0A FF"));
        // From the greeting's 6B 30 notice: DSR and CTS off, RING and DCD on.
        const LineSets lines{{"RING", 1}, {"DSR", 0}, {"CTS", 0}, {"DCD", 1}};
        EXPECT_EQ(vsport.lineSets, lines);
        EXPECT_EQ(engine.PeerLines().dsr, 0);
        EXPECT_EQ(engine.PeerLines().cts, 0);
        EXPECT_EQ(engine.PeerLines().dcd, 1);
    }
}

} // namespace
