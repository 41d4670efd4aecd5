// SPDX-License-Identifier: GPL-3.0-or-later
#include "CRegistryDatabase.h"
#include "CRegistryStore.h"
#include "HeadlessProgram.h"

#include <netinet/in.h>
#include <set>
#include <sys/resource.h>

namespace {

constexpr int PortCount = 1100;

// This test holds a pseudo-terminal and a socket per port itself, beyond the usual soft limit of 1024.
void RaiseOwnDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A listener whose backlog takes every port's connect at once.
Descriptor ListenForAll() {
    Descriptor listener = ListenOn();
    ::listen(listener.Fd(), PortCount);
    return listener;
}

} // namespace

// More ports than the 256 control ids of old: every stored one is made, links up and carries its
// application's bytes to its own peer connection; and the command line adds a port named past COM256.
TEST_F(HeadlessTest, ElevenHundredPortsAreMadeAndEachCarriesItsOwnBytes) {
    RaiseOwnDescriptorLimit();
    Descriptor listener = ListenForAll();
    {
        CRegistryDatabase database(StoreFile());
        CRegistryStore store(database);
        for (int number = 1; number <= PortCount; ++number) {
            CVSPDataBasic port;
            TcpClientPort(port, "COM" + std::to_string(number), LocalPortOf(listener.Fd()));
            store.SavePort(port);
        }
    }
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitUntilReady());

    std::vector<Descriptor> peers;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (Descriptor peer;
                 (peer = Descriptor(::accept4(listener.Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)))
                     .IsOpen();)
                peers.push_back(std::move(peer));
            return peers.size() == PortCount;
        },
        60000))
        << peers.size() << " of " << PortCount << " ports connected";

    std::vector<Descriptor> applications;
    std::set<std::string> expected;
    for (int number = 1; number <= PortCount; ++number) {
        const std::string name = "COM" + std::to_string(number);
        applications.push_back(OpenSerial(LinkPath(name)));
        ASSERT_TRUE(applications.back().IsOpen()) << name;
        ASSERT_TRUE(applications.back().Send(name + ";"));
        expected.insert(name);
    }
    // Each connection gets one port's name whole, and together they get every name once.
    std::vector<std::string> received(peers.size());
    std::set<std::string> names;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (std::size_t i = 0; i < peers.size(); ++i) {
                if (!received[i].empty() && received[i].back() == ';')
                    continue;
                peers[i].ReadAvailable(received[i]);
                if (!received[i].empty() && received[i].back() == ';')
                    names.insert(received[i].substr(0, received[i].size() - 1));
            }
            return names.size() == expected.size();
        },
        60000))
        << names.size() << " of " << PortCount << " ports carried their bytes";
    EXPECT_EQ(names, expected);

    const CommandResult added =
        RunCommand({"add", "COM4000", "--tcp-server", QString::number(FreeTcpPort())}, 60000);
    EXPECT_EQ(added.exitCode, 0) << added.errors;
    EXPECT_TRUE(WaitForLink("COM4000"));
    EXPECT_EQ(StopProgram(), 0);
}
