// SPDX-License-Identifier: GPL-3.0-or-later
#include "CControlServer.h"
#include "CCreationRequests.h"
#include "CTakenPortNames.h"
#include "ControlClient.h"
#include "EngineFixture.h"
#include "ErrorText.h"
#include "PortDeviceDouble.h"
#include "StalledNameServer.h"

#include <arpa/inet.h>

#include <thread>

namespace {

// The engine serving other programs' requests on a control socket and creation block of its own.
class CreationRequestsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        setenv("TOLVEX_CREATE_BLOCK_NAME", m_blockName.c_str(), 1);
    }
    void TearDown() override {
        m_requests.reset();
        m_server.reset();
        m_block.reset();
        EngineTest::TearDown();
        unsetenv("TOLVEX_CREATE_BLOCK_NAME");
    }

    void Serve() {
        m_names = std::make_unique<CTakenPortNames>(*m_store, m_portDirectory);
        m_block = std::make_unique<CSharedCreationBlock>();
        m_server = std::make_unique<CControlServer>(m_portDirectory);
        m_requests =
            std::make_unique<CCreationRequests>(*m_engine, *m_server, *m_block, *m_names, m_notifier);
        ASSERT_TRUE(m_requests->BlockReady());
    }

    // Datagrams are served in order: once this answer is back, every request sent before it was handled.
    std::optional<uint32_t> AskLowestFreeNumber() {
        m_client.Send(m_server->SocketPath(), CCreationRequests::LowestFreeNumberMessage);
        auto answer = m_client.Receive();
        return answer ? std::optional<uint32_t>((*answer)[1]) : std::nullopt;
    }

    void RequestServerPort() {
        ASSERT_TRUE(
            CreationRequestBytes().Mode(2).LocalPort(FreeTcpPort()).Flags(0, 0, 1, 1).WriteTo(m_blockName));
        ASSERT_TRUE(m_client.Send(m_server->SocketPath(), CCreationRequests::CreatePortMessage));
    }

    const std::string m_blockName = UniqueBlockName();
    ControlClient m_client{m_folder.Path().string()};
    std::unique_ptr<CTakenPortNames> m_names;
    std::unique_ptr<CSharedCreationBlock> m_block;
    std::unique_ptr<CControlServer> m_server;
    std::unique_ptr<CCreationRequests> m_requests;
};

// A device whose port is made on the job thread only once the test lets it go.
class HeldDevice : public PortDeviceDouble {
public:
    explicit HeldDevice(const std::atomic<bool>& release) : m_release(release) {}
    bool Create(const std::string&) override {
        while (!m_release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

private:
    const std::atomic<bool>& m_release;
};

} // namespace

TEST_F(CreationRequestsTest, WithEveryNameTakenTheAnswerIsZeroAndNoPortIsMade) {
    for (int number = 1; number <= 256; ++number) {
        CVSPDataBasic port;
        port.PortName = "COM" + std::to_string(number);
        m_store->SavePort(port);
    }
    MakeEngine();
    Serve();
    RequestServerPort();
    EXPECT_EQ(AskLowestFreeNumber(), 0u);
    EXPECT_EQ(m_notifier.errors,
              std::vector<std::string>{"No free port name is left: COM1 to COM256 are all taken."});
    EXPECT_EQ(m_engine->Rows().RowCount(), 0);
    EXPECT_EQ(m_store->CountPortKeys(), 256);
}

TEST_F(CreationRequestsTest, WhileAJobRunsTheRequestIsRefused) {
    CVSPDataBasic stored;
    stored.PortName = "COM1";
    stored.VspMode = PortMode::TcpServer;
    stored.LocalPort = FreeTcpPort();
    m_store->SavePort(stored);
    std::atomic<bool> release = false;
    std::atomic<bool> held = false;
    MakeEngine([&](int, PortDeviceEvents&) -> std::unique_ptr<PortDevice> {
        held = true;
        return std::make_unique<HeldDevice>(release);
    });
    Serve();
    m_engine->Start();
    ASSERT_TRUE(WaitFor([&] { return held.load() && m_engine->JobInProgress(); }));
    RequestServerPort();
    EXPECT_EQ(AskLowestFreeNumber(), 2u);
    EXPECT_EQ(m_notifier.errors, std::vector<std::string>{"There is a job in progress."});
    release = true;
    ASSERT_TRUE(WaitFor([&] { return !m_engine->JobInProgress(); }));
    EXPECT_EQ(m_engine->Rows().RowCount(), 1);

    // With the job over, the same request makes COM2.
    RequestServerPort();
    EXPECT_EQ(AskLowestFreeNumber(), 3u);
    EXPECT_EQ(m_engine->Rows().RowCount(), 2);
    EXPECT_NE(m_engine->FindByPortName("COM2"), nullptr);
}

// A request that names its peer by host name is looked up off the event loop: the program answers other
// requests while the name server is silent, and the port is made with the answer once it comes.
TEST_F(CreationRequestsTest, AHostNameIsLookedUpWithoutHoldingOtherRequests) {
    MakeEngine();
    Serve();
    StalledNameServer names("stalled.test");
    const int peerPort = FreeTcpPort();
    ASSERT_TRUE(
        CreationRequestBytes().Mode(0).HostName("stalled.test").PeerPort(peerPort).WriteTo(m_blockName));
    ASSERT_TRUE(m_client.Send(m_server->SocketPath(), CCreationRequests::CreatePortMessage));
    ASSERT_TRUE(WaitFor([&] { return names.Asked() == 1; }));

    EXPECT_EQ(AskLowestFreeNumber(), std::optional<uint32_t>(1));
    EXPECT_EQ(m_engine->Rows().RowCount(), 0);

    names.Answer("127.0.0.1");
    ASSERT_TRUE(WaitFor([&] { return m_engine->FindByPortName("COM1") != nullptr; }));
    const CVSPDataEx* port = m_engine->FindByPortName("COM1");
    EXPECT_EQ(port->PeerName, "stalled.test");
    EXPECT_EQ(port->PeerIp, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(port->PeerPort, peerPort);
}

// A host the resolver does not know makes no port, as on every other surface; the refusal names the port
// the request would have made. A host the rules refuse is not looked up.
TEST_F(CreationRequestsTest, AHostTheResolverDoesNotKnowMakesNoPortAndIsToldWithThePortsName) {
    MakeEngine();
    Serve();
    StalledNameServer names("stalled.test");
    ASSERT_TRUE(CreationRequestBytes().Mode(0).HostName("stalled.test").PeerPort(1).WriteTo(m_blockName));
    ASSERT_TRUE(m_client.Send(m_server->SocketPath(), CCreationRequests::CreatePortMessage));
    ASSERT_TRUE(WaitFor([&] { return names.Asked() == 1; }));
    names.Fail(EAI_NONAME);
    ASSERT_TRUE(WaitFor([&] { return !m_notifier.errors.empty(); }));
    EXPECT_EQ(m_notifier.errors, std::vector<std::string>{"COM1: [" + std::to_string(EAI_NONAME) + "] " +
                                                          ErrorMessage(EAI_NONAME)});

    m_notifier.errors.clear();
    ASSERT_TRUE(CreationRequestBytes().Mode(0).HostName("stalled\x1b.test").PeerPort(1).WriteTo(m_blockName));
    ASSERT_TRUE(m_client.Send(m_server->SocketPath(), CCreationRequests::CreatePortMessage));
    ASSERT_TRUE(WaitFor([&] { return !m_notifier.errors.empty(); }));
    EXPECT_NE(m_notifier.errors[0].find("may not hold control characters"), std::string::npos);
    EXPECT_EQ(names.Asked(), 1);
    EXPECT_EQ(AskLowestFreeNumber(), std::optional<uint32_t>(1));
    EXPECT_EQ(m_engine->Rows().RowCount(), 0);
}
