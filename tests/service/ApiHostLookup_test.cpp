// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApiRequestsFixture.h"
#include "StalledNameServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netdb.h>

// A live `add` or `set` of api.sock that names its peer by host name, with the name server held by the
// test: the request waits for the answer without holding the event loop, and a name the resolver does
// not know refuses it.

namespace {

// m_resolver holds lookups of "stalled.test" until the test calls Answer or Fail; Asked counts how
// many lookups it has received.
class ApiHostLookupTest : public ApiRequestsTest {
protected:
    // Has no "name", so an `add` of it alone lets the service choose one, which is read from the
    // reply.
    static QJsonObject StalledClient(int peerPort) {
        return {{"mode", "tcp_client"}, {"host", "stalled.test"}, {"host_port", peerPort}};
    }
    // A port missing from the store gives "(not stored)" instead of being read.
    std::string StoredHost(const std::string& name) {
        const std::vector<std::string> keys = m_store->PortKeyNames();
        if (std::find(keys.begin(), keys.end(), name) == keys.end())
            return "(not stored)";
        CVSPDataBasic stored;
        m_store->ReadPort(name, stored);
        return stored.PeerName;
    }

    StalledNameServer m_resolver{"stalled.test"};
};

struct LookupCase {
    const char* what;
    // `what` also names the instantiated test.
    bool add; // else a `set` of the port COM2 made before
};

class ApiHostLookupCases : public ApiHostLookupTest, public ::testing::WithParamInterface<LookupCase> {
protected:
    // COM2, a client of 127.0.0.1, once made.
    bool AddPortToSet() {
        // A numeric host needs no name lookup. Waiting until the engine's job has finished leaves
        // COM2 complete before a later `set` changes it.
        const QJsonObject port{{"name", "COM2"}, {"mode", "tcp_client"}, {"host", "127.0.0.1"}};
        return Call({{"command", "add"}, {"port", port}}).value("ok") == true &&
               WaitFor([&] { return !m_engine->JobInProgress(); });
    }
};

} // namespace

TEST_P(ApiHostLookupCases, AnUnknownNameRefusesWithTheResolversTextAndChangesNothing) {
    ASSERT_TRUE(AddPortToSet());
    const QJsonObject request =
        GetParam().add ? QJsonObject{{"command", "add"},
                                     {"port",
                                      [] {
                                          QJsonObject port = StalledClient(4001);
                                          port.insert("name", "COM5");
                                          return port;
                                      }()}}
                       : QJsonObject{{"command", "set"}, {"name", "COM2"}, {"port", StalledClient(4001)}};
    // After the request is sent, only the `list` reply arrives, which shows the held lookup has
    // not blocked other requests.
    const std::size_t before = m_replies.size();
    Send(request);
    ASSERT_TRUE(WaitFor([&] { return m_resolver.Asked() == 1; }));
    // Waiting for the name server, the program answers everyone else.
    EXPECT_EQ(Call({{"command", "list"}}).value("ok"), true);
    EXPECT_EQ(m_replies.size(), before + 1);

    // The refusal arrives only after the failure, as the second reply since `before`.
    m_resolver.Fail(EAI_NONAME);
    ASSERT_TRUE(WaitFor([&] { return m_replies.size() == before + 2; }));
    const QJsonObject reply = m_replies.back();
    EXPECT_EQ(reply.value("ok"), false);
    const QJsonObject error = reply.value("error").toObject();
    EXPECT_EQ(error.value("code").toString(), "refused");
    const std::string port = GetParam().add ? "COM5" : "COM2";
    // The message has the form "<port>: [<code>] <resolver text>", with the text from gai_strerror
    // for the same code.
    EXPECT_EQ(error.value("message").toString().toStdString(),
              port + ": [" + std::to_string(EAI_NONAME) + "] " + gai_strerror(EAI_NONAME));
    // The refused request changed neither the engine nor the store: COM5 was not made, and COM2
    // keeps 127.0.0.1.
    EXPECT_EQ(m_engine->FindByPortName("COM5"), nullptr);
    EXPECT_EQ(StoredHost("COM5"), "(not stored)");
    EXPECT_EQ(m_engine->FindByPortName("COM2")->PeerName, "127.0.0.1");
    EXPECT_EQ(StoredHost("COM2"), "127.0.0.1");
}

TEST_P(ApiHostLookupCases, AKnownNameIsTakenWithItsAddress) {
    ASSERT_TRUE(AddPortToSet());
    // The answer is set before the request, so Call can wait for a complete reply.
    m_resolver.Answer("127.0.0.9");
    const QJsonObject reply =
        GetParam().add ? Call({{"command", "add"}, {"port", StalledClient(4001)}})
                       : Call({{"command", "set"}, {"name", "COM2"}, {"port", StalledClient(4001)}});
    ASSERT_EQ(reply.value("ok"), true) << QJsonDocument(reply).toJson().toStdString();
    const std::string name = GetParam().add ? reply.value("name").toString().toStdString() : "COM2";
    const CVSPDataEx* port = m_engine->FindByPortName(name);
    ASSERT_NE(port, nullptr);
    // The port keeps the host name as given, and PeerIp holds the resolved address in the form
    // inet_addr returns.
    EXPECT_EQ(port->PeerName, "stalled.test");
    EXPECT_EQ(port->PeerIp, inet_addr("127.0.0.9"));
    EXPECT_EQ(StoredHost(name), "stalled.test");
}

// rfc2217 combined with tls is refused by the port rules before any lookup, so the resolver is
// never asked.
TEST_F(ApiHostLookupTest, APortTheRulesRefuseIsNotLookedUp) {
    QJsonObject port = StalledClient(4001);
    port.insert("rfc2217", true);
    port.insert("tls", true);
    const QJsonObject reply = Call({{"command", "add"}, {"port", port}});
    EXPECT_EQ(reply.value("ok"), false);
    EXPECT_EQ(reply.value("error").toObject().value("code").toString(), "refused");
    EXPECT_EQ(m_resolver.Asked(), 0);
}

INSTANTIATE_TEST_SUITE_P(AddAndSet, ApiHostLookupCases,
                         ::testing::Values(LookupCase{"add", true}, LookupCase{"set", false}),
                         [](const auto& info) { return std::string(info.param.what); });
