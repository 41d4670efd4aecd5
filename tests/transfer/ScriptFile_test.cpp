// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptFile.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <functional>

namespace {

// Thin wrapper so every test parses in-memory text through the same call, without touching a file.
script_file::ReadResult Parse(const std::string& script) {
    return script_file::Parse(script);
}

// The one port of a one-section script.
const CVSPDataBasic& OnlyPort(const script_file::ReadResult& result) {
    // Expectation failures are reported but do not stop the test, so the fallback below keeps the
    // returned reference valid when no port was staged.
    EXPECT_EQ(result.status, script_file::ReadResult::Staged);
    EXPECT_EQ(result.ports.size(), 1u);
    // A default-constructed port, returned only when no port was staged.
    static const CVSPDataBasic none;
    return result.ports.empty() ? none : *result.ports[0];
}

} // namespace

TEST(ScriptFile, ASectionWithCrLfLinesMakesItsPort) {
    // Only three keys are given; AutoStart, KeepAlive and PeerPort show the values a section takes
    // for keys it omits (1, 1 and 1470).
    script_file::ReadResult result = Parse("[COM7]\r\nNetwork=1\r\nLocalPort=4001\r\nSSL=1\r\n");
    const CVSPDataBasic& port = OnlyPort(result);
    EXPECT_EQ(port.PortName, "COM7");
    EXPECT_EQ(port.VspMode, PortMode::TcpServer);
    EXPECT_EQ(port.LocalPort, 4001);
    EXPECT_EQ(port.SSLUse, 1);
    EXPECT_EQ(port.AutoStart, 1);
    EXPECT_EQ(port.KeepAlive, 1);
    EXPECT_EQ(port.PeerPort, 1470);
}

// Each row is one body under a single [COM5] header, the field it should set, and the value
// expected. For example, "HostPort=0x10" reads as 0, since the decimal read stops at 'x'. That is
// outside 1 to 65534, so the port keeps 1470. A leading space or trailing letters do not stop
// "4001" from being read.
TEST(ScriptFile, KeysReadAsTheKeyTableSays) {
    const struct {
        const char* body;
        std::function<int(const CVSPDataBasic&)> field;
        int expected;
    } cases[] = {
        {"Network=1\n", [](auto& p) { return int(p.VspMode); }, int(PortMode::TcpServer)},
        {"Network=1\r", [](auto& p) { return int(p.VspMode); },
         int(PortMode::TcpClient)}, // CR alone ends no line
        {"HostPort=65535\r\n", [](auto& p) { return p.PeerPort; }, 1470},
        {"HostPort=0x10\r\n", [](auto& p) { return p.PeerPort; }, 1470},
        {"HostPort= 4001\r\n", [](auto& p) { return p.PeerPort; }, 4001},
        {"HostPort=4001abc\r\n", [](auto& p) { return p.PeerPort; }, 4001},
        {"HostPort=65534\r\n", [](auto& p) { return p.PeerPort; }, 65534},
        {"HostPort=-4001\r\n", [](auto& p) { return p.PeerPort; }, 1470},
        {"HostPort=99999999999999999999999\r\n", [](auto& p) { return p.PeerPort; }, 1470},
        {"HostPort=4001", [](auto& p) { return p.PeerPort; }, 1470}, // last line without line end
        {"LocalPort=+17\r\n", [](auto& p) { return p.LocalPort; }, 17},
        {"Network=5\r\n", [](auto& p) { return int(p.VspMode); }, int(PortMode::TcpClient)},
        {"Network=2\r\n", [](auto& p) { return int(p.VspMode); }, int(PortMode::Udp)},
        {"TcpServerType=1\r\n", [](auto& p) { return int(p.TcpServerType); }, 1},
        {"TcpServerType=7\r\n", [](auto& p) { return int(p.TcpServerType); }, 0},
        {"Log=1\r\n", [](auto& p) { return p.LogData * 10 + p.LogSystem; }, 11},
        {"Log=0\r\n", [](auto& p) { return p.LogData * 10 + p.LogSystem; }, 0},
        {"RFC2217=-3\r\n", [](auto& p) { return p.TelComUse; }, 1},
        {"Sync=x\r\n", [](auto& p) { return p.Sync; }, 0},
        {"StrictBaudrate=1\r\n", [](auto& p) { return p.StrictBaudrate; }, 1},
        {"BypassPortName=\r\n", [](auto& p) { return p.Bypass; }, 0},
        {"BypassPortName=COM9\r\n", [](auto& p) { return p.Bypass; }, 1},
        {"FarEndDataBits=7\r\n", [](auto& p) { return p.FarEndDataBits; }, 7},
        {"FarEndDataBits=9\r\n", [](auto& p) { return p.FarEndDataBits; }, 0},
        {"FarEndParity=3\r\n", [](auto& p) { return p.FarEndParity; }, 3},
        {"FarEndParity=6\r\n", [](auto& p) { return p.FarEndParity; }, 0},
        {"Comment=x\r\n", [](auto& p) { return p.FarEndDataBits * 10 + p.FarEndParity; }, 0},
        {"Comment=a\rb\n", [](auto& p) { return static_cast<int>(p.PortComments.size()); }, 3},
        {"Comment=\r\n", [](auto& p) { return static_cast<int>(p.PortComments.size()); }, 0},
    };
    // Prefixing the header makes each body its own one-section script, and streaming the body
    // names the failing row.
    for (const auto& c : cases) {
        script_file::ReadResult result = Parse(std::string("[COM5]\r\n") + c.body);
        EXPECT_EQ(c.field(OnlyPort(result)), c.expected) << c.body;
    }
}

// A value the key's range replaces keeps its outcome, and the script is told which key of which section
// on which line; a value in range, or one that is the value taken, is not worth a word.
TEST(ScriptFile, EveryReplacedValueIsToldWithItsSectionKeyAndLine) {
    const script_file::ReadResult result = Parse("; ports\r\n[COM5]\r\nNetwork=1\r\nLocalPort=0\r\n"
                                                 "HostPort=65535\r\nFarEndDataBits=0\r\n"
                                                 "[COM6]\nNetwork=7\nLocalPort=4001\nHostPort=\x1b[2J\n");
    ASSERT_EQ(result.status, script_file::ReadResult::Staged);
    EXPECT_EQ(result.ports[0]->LocalPort, 1470);
    EXPECT_EQ(result.ports[0]->PeerPort, 1470);
    // Network=7 falls back to 0, which the port reads as TcpClient.
    EXPECT_EQ(result.ports[1]->VspMode, PortMode::TcpClient);
    EXPECT_EQ(EnglishTexts(result.warnings),
              (std::vector<std::string>{
                  "[COM5] line 4: LocalPort=0 is not in 1 to 65534; the port takes 1470.",
                  "[COM5] line 5: HostPort=65535 is not in 1 to 65534; the port takes 1470.",
                  "[COM6] line 8: Network=7 is not in 0 to 2; the port takes 0.",
                  "[COM6] line 10: HostPort=\\x1B[2J is not in 1 to 65534; the port takes 1470.",
              }));
}

TEST(ScriptFile, LinesEndedByLfAloneReadAsCrLfLines) {
    // The same eight lines are built once with LF and once with CRLF, and both must give identical
    // fields. This includes the trailing space kept in the comment.
    for (const char* lineEnd : {"\n", "\r\n"}) {
        std::string script;
        for (const char* line : {"[COM7]", "Network=2", "HostAddr=peer", "HostPort=4001", "LocalPort=4002",
                                 "Comment=two words ", "Sync=1", "Log=1"})
            script += std::string(line) + lineEnd;
        script_file::ReadResult result = Parse(script);
        const CVSPDataBasic& port = OnlyPort(result);
        EXPECT_EQ(port.VspMode, PortMode::Udp) << lineEnd;
        EXPECT_EQ(port.PeerName, "peer") << lineEnd;
        EXPECT_EQ(port.PeerPort, 4001) << lineEnd;
        EXPECT_EQ(port.LocalPort, 4002) << lineEnd;
        EXPECT_EQ(port.PortComments, "two words ") << lineEnd;
        EXPECT_EQ(port.Sync, 1) << lineEnd;
        EXPECT_EQ(port.LogData, 1) << lineEnd;
    }
}

TEST(ScriptFile, EachSectionKnowsTheLineOfItsHeader) {
    script_file::ReadResult result = Parse("intro\n\n[COM5]\r\nHostPort=1\r\n[COM6]\nA=[COM7]\n\n");
    ASSERT_EQ(result.status, script_file::ReadResult::Staged);
    EXPECT_EQ(result.headerLines, (std::vector<int>{3, 5, 6}));
    // A header with no closing bracket is named by everything after the bracket, with its own line
    // number.
    EXPECT_EQ(EnglishTexts(Parse("a\nb\n[COM5 no bracket\n").messages),
              std::vector<std::string>{"[COM5 no bracket] line 3: Script Error."});
}

TEST(ScriptFile, TextValuesAreTakenExactlyAndKeysAreFoundInsideOtherLines) {
    // "Note=see Comment=x" sets the comment, so a key is found anywhere in a line. HostAddr keeps
    // its surrounding spaces.
    script_file::ReadResult result = Parse("[COM5]\r\nNote=see Comment=x\r\nHostAddr= host.example "
                                           "\r\nBypassPortName=COM9\r\nLocalAddr=fe80::1%lo\r\n");
    const CVSPDataBasic& port = OnlyPort(result);
    EXPECT_EQ(port.PortComments, "x");
    EXPECT_EQ(port.PeerName, " host.example ");
    EXPECT_EQ(port.BypassPortName, "COM9");
    EXPECT_EQ(port.LocalAddr, "fe80::1%lo");
}

TEST(ScriptFile, SectionsBeginAtEveryComMarkAndOnlyThere) {
    // Only an upper-case "[COM" opens a section. "[com6]" stays inside COM5's section, where its
    // HostPort=2 does not replace the first HostPort=1. "[COM7]Comment=a [COM8]" yields two
    // sections on one line.
    script_file::ReadResult result =
        Parse("intro\r\n[COM5]\r\nHostPort=1\r\n[com6]\r\nHostPort=2\r\n[COM7]Comment=a [COM8]\r\n");
    ASSERT_EQ(result.status, script_file::ReadResult::Staged);
    ASSERT_EQ(result.ports.size(), 3u);
    EXPECT_EQ(result.ports[0]->PortName, "COM5");
    EXPECT_EQ(result.ports[0]->PeerPort, 1); // [com6] is part of COM5's section
    EXPECT_EQ(result.ports[1]->PortName, "COM7");
    EXPECT_EQ(result.ports[1]->PortComments, ""); // the value was cut by [COM8]
    EXPECT_EQ(result.ports[2]->PortName, "COM8");
}

TEST(ScriptFile, AFileWithoutSectionsDoesNothing) {
    // UTF-16 puts a zero byte after each ASCII byte, so the bytes never hold "[COM". Subtracting 2
    // drops the terminating char16_t.
    const char16_t utf16[] = u"[COM5]\r\nNetwork=1\r\n";
    const std::string bytes(reinterpret_cast<const char*>(utf16), sizeof utf16 - 2);
    EXPECT_EQ(Parse(bytes).status, script_file::ReadResult::NoSections);
    EXPECT_EQ(Parse("").status, script_file::ReadResult::NoSections);
}

// Each case refuses the whole script, so ports staged from earlier good sections, such as COM5 in
// the second case, are dropped too.
TEST(ScriptFile, SectionsThatCannotBeReadWholeRefuseTheScript) {
    const struct {
        std::string script;
        const char* message;
    } cases[] = {
        {"[COM5]\r\nComment=" + std::string(1010, 'x') + "\r\n", "[COM5] line 1: Script Error."},
        {"[COM5]\r\nok\r\n[COM6 no bracket\r\nNetwork=1\r\n", "[COM6 no bracket] line 3: Script Error."},
        {"\n[COM5/../x]\r\n", "[COM5/../x] line 2: Script Error."},
    };
    for (const auto& c : cases) {
        script_file::ReadResult result = Parse(c.script);
        EXPECT_EQ(result.status, script_file::ReadResult::Refused);
        EXPECT_TRUE(result.ports.empty());
        ASSERT_FALSE(result.messages.empty());
        EXPECT_EQ(EnglishText(result.messages.back()), c.message);
    }
    // Just under the limit is fine.
    EXPECT_EQ(Parse("[COM5]\r\nComment=" + std::string(1023 - 18, 'x') + "\r\n").status,
              script_file::ReadResult::Staged);
}

TEST(ScriptFile, NumbersReadAsADecimalConversionReadsThem) {
    // Leading blanks and a sign are taken and reading stops at the first non-digit. A lone sign,
    // letters or a hex prefix give 0.
    EXPECT_EQ(script_file::DecimalValue(" \t-12x"), -12);
    EXPECT_EQ(script_file::DecimalValue("+"), 0);
    EXPECT_EQ(script_file::DecimalValue("abc"), 0);
    EXPECT_EQ(script_file::DecimalValue("0x10"), 0);
}

namespace {

// A port with every setting away from a new port's, as far as a script carries it.
PortSettings EveryKeySet() {
    // Each field differs from a new port's value. The comment holds ';', '=' and brackets, which a
    // written script must carry back unchanged.
    PortSettings port;
    port.PortName = "COM12";
    port.PortComments = "line printer; with = and ; and [brackets]";
    port.AutoStart = false;
    port.KeepAlive = false;
    port.TelComUse = true;
    port.LogData = port.LogSystem = true;
    port.Sync = true;
    port.Bypass = true;
    port.BypassPortName = "COM13";
    port.StrictBaudrate = true;
    port.VspMode = PortMode::Udp;
    port.PeerName = "gateway.example";
    port.PeerPort = 4001;
    port.LocalPort = 4002;
    port.LocalAddr = "127.0.0.1";
    port.FarEndDataBits = 7;
    port.FarEndParity = 3;
    return port;
}

} // namespace

// Two ports cover both shapes: the fully set UDP port, and a TCP server with its own server family
// and SSL.
TEST(ScriptFile, AWrittenScriptReadsBackToTheSamePorts) {
    const PortSettings every = EveryKeySet();
    PortSettings server;
    server.PortName = "COM3";
    server.VspMode = PortMode::TcpServer;
    server.TcpServerType = ServerFamily::IPv6;
    server.SSLUse = true;
    server.LocalPort = 4100;
    const script_file::WriteResult written = script_file::Write({&every, &server});
    EXPECT_TRUE(written.unfaithful.empty());
    // The first line feed must come right after a carriage return, so written lines end in CRLF.
    EXPECT_EQ(written.text.find('\n'), written.text.find("\r\n") + 1);
    const script_file::ReadResult read = Parse(written.text);
    ASSERT_EQ(read.status, script_file::ReadResult::Staged);
    ASSERT_EQ(read.ports.size(), 2u);
    // Settings() compares every carried field, so any key lost or misread in the round trip fails
    // here.
    EXPECT_EQ(read.ports[0]->Settings(), every);
    EXPECT_EQ(read.ports[1]->Settings(), server);
}

// Each case makes one setting that Parse would read differently. "[COM4]" would open a new
// section, "Comment=x" in LocalAddr would be found as the comment key, a 1000-byte comment pushes
// the section to 1024 bytes, and LocalPort 65535 would come back as 1470.
TEST(ScriptFile, APortAScriptCannotCarryIsNamedWithTheKeysItWouldLose) {
    const struct {
        const char* what;
        std::function<void(PortSettings&)> change;
        const char* told;
    } cases[] = {
        {"a comment that starts a section", [](PortSettings& port) { port.PortComments = "see [COM4]"; },
         "COM12: the section cannot be read back"},
        {"a listen address holding the comment's key",
         [](PortSettings& port) { port.LocalAddr = "Comment=x"; }, "COM12: Comment="},
        {"a section of 1024 bytes", [](PortSettings& port) { port.PortComments = std::string(1000, 'c'); },
         "COM12: the section cannot be read back"},
        {"the highest local port, which scripts give as 1470",
         [](PortSettings& port) { port.LocalPort = 65535; }, "COM12: LocalPort="},
    };
    // Starting each case from EveryKeySet leaves exactly one unfaithful entry, naming the port and
    // either the key or the whole section.
    for (const auto& each : cases) {
        PortSettings port = EveryKeySet();
        each.change(port);
        const script_file::WriteResult written = script_file::Write({&port});
        ASSERT_EQ(written.unfaithful.size(), 1u) << each.what;
        EXPECT_EQ(written.unfaithful[0], each.told) << each.what;
    }
}
