// SPDX-License-Identifier: GPL-3.0-or-later
#include "RestoreStaging.h"
#include "ScriptFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <strings.h>

namespace {

// Every script here must parse, so a parse error cannot hide a result of the step under test.
script_file::ReadResult Read(const std::string& text) {
    script_file::ReadResult result = script_file::Parse(text);
    EXPECT_EQ(result.status, script_file::ReadResult::Staged) << text;
    return result;
}

StagedPorts Script(const std::string& text) {
    // Moves the ports out of the temporary result instead of copying them.
    return std::move(Read(text).ports);
}

// By default there are no listed ports, and listed ports are kept.
std::vector<std::string> Validate(const std::string& text, const port_rules::ListedPorts& listed = {},
                                  bool keepExisting = true) {
    const script_file::ReadResult read = Read(text);
    return EnglishTexts(
        restore_staging::ValidateScriptPorts(read.ports, read.headerLines, listed, keepExisting));
}

std::string CheckPairs(const std::string& text) {
    const script_file::ReadResult read = Read(text);
    return EnglishText(restore_staging::CheckBypassPairs(read.ports, read.headerLines));
}

// A free-name table over the given names, lowest first.
struct NameList {
    std::vector<std::string> free;
    restore_staging::FreeNames Names() {
        return {[this] {
                    if (free.empty())
                        return std::string();
                    std::string name = free.front();
                    free.erase(free.begin());
                    return name;
                },
                [this](const std::string& name) { std::erase(free, name); }};
    }
};

std::vector<std::string> NamesOf(const StagedPorts& staged) {
    std::vector<std::string> names;
    for (const auto& port : staged)
        names.push_back(port->PortName + (port->Bypass ? ">" + port->BypassPortName : ""));
    return names;
}

} // namespace

TEST(ScriptValidation, TheFirstBrokenSectionGivesItsMessagesInOrder) {
    const std::string host = "HostAddr=h\r\n";
    const struct {
        std::string script;
        std::vector<std::string> messages;
    } cases[] = {
        {"[COM6]\n" + host + "[COM7]\nNetwork=0\nLocalPort=4001\n",
         {"Please enter host IP address/name.", "[COM7] line 3: Script Error."}},
        {"[COM5]\r\n" + host + "[COM5]\r\n" + host,
         {"[COM5] line 1: The virtual port number is duplicated."}},
        {"[COMa]\r\n" + host + "[COMA]\r\n" + host,
         {"[COMa] line 1: The virtual port number is duplicated."}},
        {"[COM1]\r\nNetwork=2\r\nLocalPort=4001\r\n" + host + "[COM2]\r\nNetwork=2\r\nLocalPort=4001\r\n" +
             host,
         {"The local port number is duplicated.", "[COM1] line 1: Script Error."}},
        {"[COM1]\r\nNetwork=2\r\nRFC2217=1\r\n" + host,
         {"Telnet COM Port Control(RFC2217) option can't use with UDP.", "[COM1] line 1: Script Error."}},
        {"[COM1]\r\nRFC2217=1\r\nSSL=1\r\n" + host,
         {"Telnet COM Port Control(RFC2217) option can't use with SSL.", "[COM1] line 1: Script Error."}},
        {"[COM1]\r\nNetwork=2\r\nSSL=1\r\n" + host,
         {"SSL can't use with UDP.", "[COM1] line 1: Script Error."}},
        // Fine: servers of both families on one port, a client beside a UDP port of its local port.
        {"[COM1]\r\nNetwork=1\r\nLocalPort=4001\r\n[COM2]\r\nNetwork=1\r\nTcpServerType=1\r\nLocalPort="
         "4001\r\n",
         {}},
        {"[COM1]\r\nNetwork=2\r\n" + host + "[COM2]\r\n" + host, {}},
    };
    // Each expected list is the whole output, so an extra or a missing message also fails.
    for (const auto& c : cases)
        EXPECT_EQ(Validate(c.script), c.messages) << c.script;
}

TEST(ScriptValidation, ListedPortsCountOnlyWhenTheyAreKept) {
    CVSPDataBasic listed;
    listed.PortName = "COM9";
    listed.VspMode = PortMode::Udp;
    listed.LocalPort = 4001;
    const std::string script = "[COM1]\r\nNetwork=2\r\nLocalPort=4001\r\nHostAddr=h\r\n";
    // A kept UDP port on 4001 clashes with the new UDP section on 4001. Once listed ports are not
    // kept, it no longer counts.
    EXPECT_EQ(
        Validate(script, {&listed}, true),
        (std::vector<std::string>{"The local port number is duplicated.", "[COM1] line 1: Script Error."}));
    EXPECT_TRUE(Validate(script, {&listed}, false).empty());
}

TEST(ScriptValidation, AKeptPortOfTheSameNameStillClashesOnItsLocalPort) {
    // Sharing its name with the section does not exempt a kept port from the local-port check.
    CVSPDataBasic kept;
    kept.PortName = "COM7";
    kept.VspMode = PortMode::TcpServer;
    kept.LocalPort = 4003;
    // The section would be renamed, and both would listen on 4003.
    EXPECT_EQ(
        Validate("[COM7]\r\nNetwork=1\r\nLocalPort=4003\r\n", {&kept}),
        (std::vector<std::string>{"The local port number is duplicated.", "[COM7] line 1: Script Error."}));
}

TEST(RestoreStaging, ABackupRestoredBesideItsKeptPortsIsRefusedForTheirLocalPorts) {
    CVSPDataBasic kept;
    kept.PortName = "COM7";
    kept.VspMode = PortMode::Udp;
    kept.PeerName = "h";
    kept.LocalPort = 4003;
    // The listed state holds the listed ports, a test for listed names and a test for whether any
    // port is open. Here only COM7 is listed and none is open.
    const restore_staging::ListedState listed{
        {&kept}, [](const std::string& name) { return name == "COM7"; }, [] { return false; }};
    // Prepare asks through the callback whether to replace. Keeping refuses the clash, and
    // replacing lets it through.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replacing" : "keeping");
        StagedPorts staged = Script("[COM7]\r\nNetwork=2\r\nLocalPort=4003\r\nHostAddr=h\r\n");
        NameList table{{"COM1", "COM2"}};
        const restore_staging::Preparation prepared = restore_staging::Prepare(
            staged, restore_staging::StagedFrom::BackupFile(), listed, [replace] { return replace; },
            table.Names());
        EXPECT_EQ(prepared.proceed, replace);
        EXPECT_EQ(EnglishTexts(prepared.errors),
                  replace ? std::vector<std::string>{}
                          : std::vector<std::string>{"[COM7] The local port number is duplicated."});
        // COM7 is not renamed in either case.
        EXPECT_EQ(NamesOf(staged), std::vector<std::string>{"COM7"});
    }
    // Two ports of one backup that would both listen on one local port are refused too.
    StagedPorts twins =
        Script("[COM1]\r\nNetwork=1\r\nLocalPort=4004\r\n[COM2]\r\nNetwork=1\r\nLocalPort=4004\r\n");
    // With no listed ports, the clash comes only from the two sections, and it is reported on the
    // first one.
    NameList table{{"COM3"}};
    const restore_staging::ListedState none{
        {}, [](const std::string&) { return false; }, [] { return false; }};
    EXPECT_EQ(EnglishTexts(restore_staging::Prepare(
                               twins, restore_staging::StagedFrom::BackupFile(), none, [] { return false; },
                               table.Names())
                               .errors),
              std::vector<std::string>{"[COM1] The local port number is duplicated."});
}

TEST(ScriptValidation, BypassPortsNeedTheirPartnerNamingThemBack) {
    const std::string host = "HostAddr=h\r\n";
    EXPECT_EQ(CheckPairs("[COM5]\r\nBypassPortName=COM9\r\n" + host), "[COM5] line 1: Script Error.");
    EXPECT_EQ(CheckPairs("[COM5]\r\nBypassPortName=COM5\r\n" + host), "[COM5] line 1: Script Error.");
    EXPECT_EQ(
        CheckPairs("[COM5]\r\nBypassPortName=COM9\r\n" + host + "[COM9]\r\nBypassPortName=COM6\r\n" + host),
        "[COM5] line 1: Script Error.");
    EXPECT_EQ(CheckPairs("[COM5]\r\nBypassPortName=COM6\r\n" + host + "[COM6]\r\nBypassPortName=COM5\r\n" +
                         host + "[COM9]\r\nBypassPortName=COM9\r\n"),
              "[COM9] line 7: Script Error.");
    EXPECT_EQ(
        CheckPairs("[COM5]\r\nBypassPortName=COM9\r\n" + host + "[COM9]\r\nBypassPortName=COM5\r\n" + host),
        "");
}

TEST(RestoreStaging, ThePortLimitCountsListedAndNewPorts) {
    // The limit is 4096: 4000 listed plus 96 new fits exactly, and 97 is refused with a text
    // giving 4096, 4000 and 97.
    EXPECT_EQ(EnglishText(restore_staging::PortLimitRefusal(4000, 96)), "");
    EXPECT_EQ(
        EnglishText(restore_staging::PortLimitRefusal(4000, 97)),
        "최대 가상포트 개 수 : 4096\r\n현재 가상포트 개 수 : 4000\r\n추가될 가상포트 개 수97\r\n\r\n최대 "
        "가상포트 개 수를 초과 합니다.");
}

TEST(RestoreStaging, TakenNamesGetTheLowestFreeNameAndTheirBypassPartnerFollows) {
    StagedPorts staged = Script("[COM3]\r\nBypassPortName=COM4\r\n[COM4]\r\nBypassPortName=COM3\r\n"
                                "[COM8]\r\n[COM8]\r\n");
    // The table still holds COM3 as free; only the listed-name test says it is taken.
    NameList table{{"COM2", "COM3", "COM4", "COM5", "COM8"}};
    const auto listed = [](const std::string& name) { return ::strcasecmp(name.c_str(), "com3") == 0; };
    EXPECT_EQ(EnglishText(restore_staging::FixNames(staged, listed, table.Names())), "");
    // COM3 is listed (names of listed ports compare ignoring case); the first COM8 meets its twin.
    EXPECT_EQ(NamesOf(staged), (std::vector<std::string>{"COM2>COM4", "COM4>COM2", "COM3", "COM8"}));
}

TEST(RestoreStaging, TwinsThatDifferOnlyInCaseAreTwinsAsTheStoreSeesThem) {
    StagedPorts staged = Script("[COMa]\r\n[COMA]\r\n");
    NameList table{{"COM1", "COM2"}};
    EXPECT_EQ(EnglishText(restore_staging::FixNames(
                  staged, [](const std::string&) { return false; }, table.Names())),
              "");
    // The earlier COMa is renamed to COM1, and the later COMA keeps its name.
    EXPECT_EQ(NamesOf(staged), (std::vector<std::string>{"COM1", "COMA"}));
}

TEST(RestoreStaging, WithNoFreeNameLeftNothingIsRenamed) {
    StagedPorts staged = Script("[COM1]\r\nBypassPortName=COM2\r\n[COM2]\r\nBypassPortName=COM1\r\n");
    NameList table{{"COM3"}};
    const auto listed = [](const std::string&) { return true; };
    // Both listed ports need a new name but only COM3 is free. The error names COM2, the port left
    // without one, and COM1 is not renamed either.
    EXPECT_EQ(EnglishText(restore_staging::FixNames(staged, listed, table.Names())),
              "No free COM name is left for COM2.");
    EXPECT_EQ(NamesOf(staged), (std::vector<std::string>{"COM1>COM2", "COM2>COM1"}));
}

TEST(RestoreStaging, RenamesAreReportedOneLineEachInFileOrder) {
    // COM3 is listed. COM5 is not, so it keeps its name even though the table holds it.
    StagedPorts staged = Script("[COM3]\r\nHostAddr=h\r\n[COM5]\r\nHostAddr=h\r\n[COM3]\r\nHostAddr=h\r\n");
    NameList table{{"COM1", "COM2", "COM3", "COM4", "COM5"}};
    restore_staging::ListedState listed;
    CVSPDataBasic kept;
    kept.PortName = "COM3";
    listed.ports = {&kept};
    listed.isListedName = [](const std::string& name) { return ::strcasecmp(name.c_str(), "COM3") == 0; };
    listed.anyOpen = [] { return false; };
    const restore_staging::Preparation prepared = restore_staging::Prepare(
        staged, restore_staging::StagedFrom::BackupFile(), listed, [] { return false; }, table.Names());
    ASSERT_TRUE(prepared.proceed);
    // The first COM3 clashes with the listed port and the second with both, so each takes the next
    // lowest name, reported in file order.
    EXPECT_EQ(EnglishText(restore_staging::RenameReports(prepared.renames)),
              "COM3 of the file is made as COM1\nCOM3 of the file is made as COM2");
    // Replacing keeps every name but a twin's.
    StagedPorts replacing = Script("[COM3]\r\nHostAddr=h\r\n[COM5]\r\nHostAddr=h\r\n");
    NameList again{{"COM1", "COM2", "COM3", "COM4", "COM5"}};
    // When replacing is chosen, a listed name is no clash, and these two sections are not twins,
    // so nothing is renamed.
    EXPECT_TRUE(
        restore_staging::Prepare(
            replacing, restore_staging::StagedFrom::BackupFile(), listed, [] { return true; }, again.Names())
            .renames.empty());
}
