// SPDX-License-Identifier: GPL-3.0-or-later
#include "CApiRequests.h"
#include "CPortTransfer.h"
#include "CTakenPortNames.h"
#include "EngineFixture.h"
#include "StalledNameServer.h"

#include <QJsonDocument>

#include <algorithm>
#include <arpa/inet.h>
#include <netdb.h>

// A live `add` or `set` of api.sock that names its peer by host name, with the name server held by the
// test: the request waits for the answer without holding the event loop, and a name the resolver does
// not know refuses it.

namespace {

class ApiHostLookupTest : public EngineTest {
protected:
    // The engine is made and started before the name table, transfer and request handler are built
    // on it, since each of them takes references to what was made before. The reply callback keeps
    // every reply in m_replies and returns true.
    void SetUp() override {
        EngineTest::SetUp();
        MakeEngine();
        m_engine->Start();
        m_names = std::make_unique<CTakenPortNames>(*m_store, m_portDirectory);
        m_transfer = std::make_unique<CPortTransfer>(*m_engine, *m_names);
        m_requests =
            std::make_unique<CApiRequests>(*m_engine, *m_transfer, *m_names, *m_programLog,
                                           [this](CApiRequests::ClientId, const QByteArray& line) {
                                               // Replies from every client land in one vector in
                                               // arrival order. A test finds its own reply by
                                               // noting the size before it sends.
                                               m_replies.push_back(QJsonDocument::fromJson(line).object());
                                               return true;
                                           });
    }
    // The request handler is released before the transfer it was built on, and both are released
    // before the base TearDown runs.
    void TearDown() override {
        m_requests.reset();
        m_transfer.reset();
        EngineTest::TearDown();
    }

    void Send(const QJsonObject& request) {
        // Every request comes from client 1, as one compact JSON line.
        m_requests->HandleLine(1, QJsonDocument(request).toJson(QJsonDocument::Compact));
    }
    // The reply to the request, once it came; an empty object when none did.
    QJsonObject Call(const QJsonObject& request) {
        // With two replies already held, before is 2: the wait lasts until a third arrives, and
        // m_replies[2] is returned. This holds only if no other reply comes in between.
        const std::size_t before = m_replies.size();
        Send(request);
        // On timeout the empty object has no "ok", so a test comparing it with true fails instead
        // of reading past the vector.
        if (!WaitFor([&] { return m_replies.size() > before; }))
            return {};
        return m_replies[before];
    }

    // The host is the name m_resolver was built with, so its lookup waits until the test calls
    // Fail or Answer. No "name" is given, so an add lets the engine choose one.
    static QJsonObject StalledClient(int peerPort) {
        return {{"mode", "tcp_client"}, {"host", "stalled.test"}, {"host_port", peerPort}};
    }
    std::string StoredHost(const std::string& name) {
        // Checking the key list first lets an absent port give "(not stored)" instead of a default
        // CVSPDataBasic.
        const std::vector<std::string> keys = m_store->PortKeyNames();
        if (std::find(keys.begin(), keys.end(), name) == keys.end())
            return "(not stored)";
        CVSPDataBasic stored;
        m_store->ReadPort(name, stored);
        return stored.PeerName;
    }

    // This is built with the fixture, before SetUp starts the engine.
    StalledNameServer m_resolver{"stalled.test"};
    std::unique_ptr<CTakenPortNames> m_names;
    std::unique_ptr<CPortTransfer> m_transfer;
    std::unique_ptr<CApiRequests> m_requests;
    std::vector<QJsonObject> m_replies;
};

struct LookupCase {
    const char* what;
    // The `what` field becomes the suffix of the test name (see the instantiation below).
    bool add; // else a `set` of the port COM2 made before
};

class ApiHostLookupCases : public ApiHostLookupTest, public ::testing::WithParamInterface<LookupCase> {};

} // namespace

TEST_P(ApiHostLookupCases, AnUnknownNameRefusesWithTheResolversTextAndChangesNothing) {
    ASSERT_EQ(Call({{"command", "add"},
                    {"port", QJsonObject{{"name", "COM2"}, {"mode", "tcp_client"}, {"host", "127.0.0.1"}}}})
                  .value("ok"),
              true);
    // COM2 uses a literal address, so no lookup is needed. The test waits for its job to end so
    // the second request does not meet it still running.
    ASSERT_TRUE(WaitFor([&] { return !m_engine->JobInProgress(); }));
    const QJsonObject request =
        GetParam().add ? QJsonObject{{"command", "add"},
                                     {"port",
                                      [] {
                                          QJsonObject port = StalledClient(4001);
                                          port.insert("name", "COM5");
                                          return port;
                                      }()}}
                       : QJsonObject{{"command", "set"}, {"name", "COM2"}, {"port", StalledClient(4001)}};
    const std::size_t before = m_replies.size();
    Send(request);
    // One question asked and no reply yet shows the request is held at the lookup.
    ASSERT_TRUE(WaitFor([&] { return m_resolver.Asked() == 1; }));
    // Waiting for the name server, the program answers everyone else.
    EXPECT_EQ(Call({{"command", "list"}}).value("ok"), true);
    // Only the reply to "list" has come, so the held request is still unanswered.
    EXPECT_EQ(m_replies.size(), before + 1);

    m_resolver.Fail(EAI_NONAME);
    ASSERT_TRUE(WaitFor([&] { return m_replies.size() == before + 2; }));
    const QJsonObject reply = m_replies.back();
    EXPECT_EQ(reply.value("ok"), false);
    const QJsonObject error = reply.value("error").toObject();
    EXPECT_EQ(error.value("code").toString(), "refused");
    const std::string port = GetParam().add ? "COM5" : "COM2";
    // For COM5 the message is "COM5: [" followed by the numeric EAI_NONAME, "] " and the
    // resolver's text for it.
    EXPECT_EQ(error.value("message").toString().toStdString(),
              port + ": [" + std::to_string(EAI_NONAME) + "] " + gai_strerror(EAI_NONAME));
    EXPECT_EQ(m_engine->FindByPortName("COM5"), nullptr);
    EXPECT_EQ(StoredHost("COM5"), "(not stored)");
    EXPECT_EQ(m_engine->FindByPortName("COM2")->PeerName, "127.0.0.1");
    EXPECT_EQ(StoredHost("COM2"), "127.0.0.1");
}

TEST_P(ApiHostLookupCases, AKnownNameIsTakenWithItsAddress) {
    ASSERT_EQ(Call({{"command", "add"},
                    {"port", QJsonObject{{"name", "COM2"}, {"mode", "tcp_client"}, {"host", "127.0.0.1"}}}})
                  .value("ok"),
              true);
    ASSERT_TRUE(WaitFor([&] { return !m_engine->JobInProgress(); }));
    // The answer is set before the request, so the lookup ends at once and Call can wait for the
    // reply.
    m_resolver.Answer("127.0.0.9");
    const QJsonObject reply =
        GetParam().add ? Call({{"command", "add"}, {"port", StalledClient(4001)}})
                       : Call({{"command", "set"}, {"name", "COM2"}, {"port", StalledClient(4001)}});
    ASSERT_EQ(reply.value("ok"), true) << QJsonDocument(reply).toJson().toStdString();
    const std::string name = GetParam().add ? reply.value("name").toString().toStdString() : "COM2";
    const CVSPDataEx* port = m_engine->FindByPortName(name);
    ASSERT_NE(port, nullptr);
    // The port keeps the host name and stores the resolved address separately, in the form
    // inet_addr gives.
    EXPECT_EQ(port->PeerName, "stalled.test");
    EXPECT_EQ(port->PeerIp, inet_addr("127.0.0.9"));
    EXPECT_EQ(StoredHost(name), "stalled.test");
}

TEST_F(ApiHostLookupTest, APortTheRulesRefuseIsNotLookedUp) {
    QJsonObject port = StalledClient(4001);
    port.insert("rfc2217", true);
    port.insert("tls", true);
    const QJsonObject reply = Call({{"command", "add"}, {"port", port}});
    EXPECT_EQ(reply.value("ok"), false);
    EXPECT_EQ(reply.value("error").toObject().value("code").toString(), "refused");
    // The rfc2217 and tls combination is refused before any lookup, so the resolver is never
    // asked.
    EXPECT_EQ(m_resolver.Asked(), 0);
}

INSTANTIATE_TEST_SUITE_P(AddAndSet, ApiHostLookupCases,
                         ::testing::Values(LookupCase{"add", true}, LookupCase{"set", false}),
                         [](const auto& info) { return std::string(info.param.what); });
