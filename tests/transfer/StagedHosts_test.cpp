// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorText.h"
#include "StagedHosts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

std::unique_ptr<CVSPDataBasic> Port(const std::string& name, PortMode mode, const std::string& host) {
    auto port = std::make_unique<CVSPDataBasic>();
    port->PortName = name;
    port->VspMode = mode;
    port->PeerName = host;
    port->PeerIp = 0x01020304;
    return port;
}

struct Looked {
    std::vector<staged_hosts::Lookup> lookups;
    std::vector<std::string> refusal;
};

Looked LookUp(StagedPorts& staged, const restore_staging::StagedFrom& from) {
    Looked looked;
    looked.lookups = staged_hosts::Needed(staged, from);
    looked.refusal = EnglishTexts(
        staged_hosts::Take(staged, from, looked.lookups, staged_hosts::LookUpNow(looked.lookups)));
    return looked;
}

std::string ResolverText(const std::string& host) {
    AddressQuery query;
    query.host = host;
    ResolvedAddress found;
    const int error = ResolveAddress(query, found);
    return "[" + std::to_string(error) + "] " + ErrorMessage(error);
}

} // namespace

TEST(StagedHosts, AScriptsPortsTakeTheFirstIpv4AddressOfTheirHostAndAServerAnyAnswer) {
    StagedPorts staged;
    staged.push_back(Port("COM1", PortMode::TcpClient, "127.0.0.1"));
    staged.push_back(Port("COM2", PortMode::Udp, "::1"));
    staged.push_back(Port("COM3", PortMode::TcpServer, "nosuch.invalid"));
    staged.push_back(Port("COM4", PortMode::TcpServer, ""));
    staged.push_back(Port("COM5", PortMode::TcpClient, "127.0.0.1"));
    const Looked looked = LookUp(staged, restore_staging::StagedFrom::Script({1, 3, 5, 7, 9}));
    EXPECT_TRUE(looked.refusal.empty()) << looked.refusal.front();
    // Each host once.
    ASSERT_EQ(looked.lookups.size(), 3u);
    EXPECT_EQ(looked.lookups[0].ports, (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(staged[0]->PeerIp, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(staged[1]->PeerIp, 0u);
    // A server sends to nobody: a host it names only gives no address.
    EXPECT_EQ(staged[2]->PeerIp, 0u);
    EXPECT_EQ(staged[3]->PeerIp, 0x01020304u);
    EXPECT_EQ(staged[4]->PeerIp, htonl(INADDR_LOOPBACK));
}

TEST(StagedHosts, AHostTheResolverDoesNotKnowRefusesTheFirstPortThatSendsToIt) {
    for (PortMode mode : {PortMode::TcpClient, PortMode::Udp}) {
        StagedPorts staged;
        staged.push_back(Port("COM1", PortMode::TcpClient, "127.0.0.1"));
        staged.push_back(Port("COM2", mode, "nosuch.invalid"));
        staged.push_back(Port("COM3", PortMode::TcpClient, "nosuch.invalid"));
        const std::string said = ResolverText("nosuch.invalid");
        EXPECT_EQ(LookUp(staged, restore_staging::StagedFrom::Script({1, 4, 9})).refusal,
                  (std::vector<std::string>{"[COM2] line 4: " + said, "[COM2] line 4: Script Error."}));
        EXPECT_EQ(LookUp(staged, restore_staging::StagedFrom::BackupFile()).refusal,
                  std::vector<std::string>{"COM2: " + said});
    }
}

TEST(StagedHosts, ABackupsPortsKeepTheAddressTheyWereSavedWith) {
    StagedPorts staged;
    staged.push_back(Port("COM1", PortMode::TcpClient, "127.0.0.1"));
    staged.push_back(Port("COM2", PortMode::TcpServer, "nosuch.invalid"));
    const Looked looked = LookUp(staged, restore_staging::StagedFrom::BackupFile());
    EXPECT_TRUE(looked.refusal.empty());
    EXPECT_EQ(looked.lookups.size(), 1u);
    EXPECT_EQ(staged[0]->PeerIp, 0x01020304u);
}

// The staging refuses a port that breaks a rule whatever the name server says: it is not asked.
TEST(StagedHosts, NothingIsLookedUpWhenAPortBreaksARule) {
    StagedPorts staged;
    staged.push_back(Port("COM1", PortMode::TcpClient, "nosuch.invalid"));
    staged.push_back(Port("COM2", PortMode::TcpClient, ""));
    EXPECT_TRUE(staged_hosts::Needed(staged, restore_staging::StagedFrom::BackupFile()).empty());
}
