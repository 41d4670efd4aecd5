// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAddressLookup.h"
#include "ErrorText.h"
#include "LookupsNow.h"
#include "StagedHosts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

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

namespace {

// Stands for name servers that answer only once `together` lookups wait on them at once (or a deadline
// passes), so lookups asked one after another never see that many: it counts the most ever in flight.
// Host "hostN" is answered with 127.0.0.N.
class GatheringResolver {
public:
    explicit GatheringResolver(std::size_t together) : m_together(together) {
        CAddressLookup::UseResolver(
            [this](const AddressQuery& query, ResolvedAddress& found) { return Resolve(query, found); });
    }
    ~GatheringResolver() { CAddressLookup::UseResolver(ResolveAddress); }

    std::size_t MostAtOnce() const { return m_most; }

private:
    int Resolve(const AddressQuery& query, ResolvedAddress& found) {
        std::unique_lock lock(m_mutex);
        m_most = std::max(m_most, ++m_inFlight);
        m_changed.notify_all();
        m_changed.wait_until(lock, m_deadline, [this] { return m_inFlight >= m_together || m_gathered; });
        m_gathered = m_inFlight >= m_together || m_gathered;
        --m_inFlight;
        lock.unlock();
        AddressQuery numeric = query;
        numeric.host = "127.0.0." + query.host.substr(4);
        return ResolveAddress(numeric, found);
    }

    const std::size_t m_together;
    const std::chrono::steady_clock::time_point m_deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_inFlight = 0;
    std::size_t m_most = 0;
    bool m_gathered = false;
};

} // namespace

// Hosts whose name server does not answer must cost about one wait together, not one each: a script or
// backup of many ports is looked up several hosts at once, the answers in the ports' order.
TEST(StagedHosts, SeveralHostsAreLookedUpAtOnceAndTheAnswersKeepThePortsOrder) {
    StagedPorts staged;
    const std::size_t count = kLookupsAtOnce + 3;
    for (std::size_t index = 1; index <= count; ++index)
        staged.push_back(
            Port("COM" + std::to_string(index), PortMode::TcpClient, "host" + std::to_string(index)));
    const std::vector<int> headerLines(count, 1);
    const GatheringResolver resolver(kLookupsAtOnce);
    const Looked looked = LookUp(staged, restore_staging::StagedFrom::Script(headerLines));
    EXPECT_TRUE(looked.refusal.empty()) << looked.refusal.front();
    EXPECT_EQ(resolver.MostAtOnce(), kLookupsAtOnce);
    for (std::size_t index = 0; index < count; ++index)
        EXPECT_EQ(staged[index]->PeerIp, htonl(0x7f000000u + index + 1)) << index;
}
