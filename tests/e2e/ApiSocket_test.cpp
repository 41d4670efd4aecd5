#include "ApiClient.h"
#include "HeadlessProgram.h"

#include <QJsonArray>

#include <filesystem>
#include <sys/stat.h>

namespace {

QJsonObject Request(const char* command, QJsonObject fields = {}) {
    fields.insert("command", command);
    return fields;
}

QJsonObject PortStatus(ApiClient& client, const QString& name) {
    const QJsonObject reply = client.Call(Request("status", {{"names", QJsonArray{name}}}));
    return reply.value("ports").toArray().first().toObject();
}

QString LinkStateOf(ApiClient& client, const QString& name) {
    return PortStatus(client, name).value("link").toObject().value("state").toString();
}

QString ErrorCode(const QJsonObject& reply) {
    return reply.value("error").toObject().value("code").toString();
}

QString ErrorMessage(const QJsonObject& reply) {
    return reply.value("error").toObject().value("message").toString();
}

} // namespace

class ApiSocketTest : public HeadlessTest {
protected:
    std::string ApiSocketPath() const { return PortDirectory() + "/api.sock"; }
    // Starts the program and connects to its control socket.
    bool StartAndConnect(std::unique_ptr<ApiClient>& client) {
        if (!StartProgram() || !WaitFor([&] { return std::filesystem::exists(ApiSocketPath()); }))
            return false;
        client = std::make_unique<ApiClient>(ApiSocketPath());
        return client->IsOpen();
    }
    bool WaitForState(ApiClient& client, const QString& name, const QString& state) {
        return WaitFor([&] { return LinkStateOf(client, name) == state; }, 20000);
    }
};

TEST_F(ApiSocketTest, SocketIsTheUsersAloneBesideTheControlSocket) {
    std::unique_ptr<ApiClient> client;
    ASSERT_TRUE(StartAndConnect(client));
    struct stat status {};
    ASSERT_EQ(::stat(ApiSocketPath().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(StopProgram(), 0);
    EXPECT_FALSE(std::filesystem::exists(ApiSocketPath()));
}

TEST_F(ApiSocketTest, AddedClientServerAndUdpPortsConnectAndShowInStatus) {
    SetSupervisionPeriod(500);
    Descriptor listener = ListenOn();
    const int serverPort = FreeTcpPort();
    const int udpLocal = FreeTcpPort();
    Descriptor udpPeer = UdpOn();
    std::unique_ptr<ApiClient> api;
    ASSERT_TRUE(StartAndConnect(api));

    const QJsonObject added =
        api->Call(Request("add", {{"id", 7},
                                  {"port", QJsonObject{{"mode", "tcp_client"},
                                                       {"host", "127.0.0.1"},
                                                       {"host_port", LocalPortOf(listener.Fd())}}}}));
    EXPECT_EQ(added.value("ok"), true);
    EXPECT_EQ(added.value("id"), 7);
    EXPECT_EQ(added.value("name"), "COM1");
    const QJsonObject server = api->Call(Request("add", {{"port", QJsonObject{{"name", "COM5"},
                                                                              {"mode", "tcp_server"},
                                                                              {"local_address", "127.0.0.1"},
                                                                              {"local_port", serverPort},
                                                                              {"comment", "bench"}}}}));
    EXPECT_EQ(server.value("name"), "COM5");
    const QJsonObject udp =
        api->Call(Request("add", {{"port", QJsonObject{{"mode", "udp"},
                                                       {"host", "127.0.0.1"},
                                                       {"host_port", LocalPortOf(udpPeer.Fd())},
                                                       {"local_port", udpLocal}}}}));
    EXPECT_EQ(udp.value("name"), "COM2");

    Descriptor peer = AcceptFrom(listener, 20000);
    ASSERT_TRUE(peer.IsOpen());
    EXPECT_TRUE(WaitForState(*api, "COM1", "connected"));
    const QJsonObject client = PortStatus(*api, "COM1");
    EXPECT_EQ(client.value("mode"), "tcp_client");
    EXPECT_EQ(client.value("running"), true);
    EXPECT_EQ(client.value("link").toObject().value("peer"),
              QString("127.0.0.1:%1").arg(LocalPortOf(listener.Fd())));
    EXPECT_EQ(client.value("link").toObject().value("text"),
              QString("[Connected] 127.0.0.1:%1").arg(LocalPortOf(listener.Fd())));

    EXPECT_TRUE(WaitForState(*api, "COM5", "listening"));
    Descriptor serverClient = ConnectTo(serverPort);
    EXPECT_TRUE(WaitForState(*api, "COM5", "connected"));
    const QJsonObject listening = PortStatus(*api, "COM5");
    EXPECT_EQ(listening.value("local_address"), "127.0.0.1");
    EXPECT_EQ(listening.value("comment"), "bench");
    EXPECT_TRUE(listening.value("link").toObject().value("peer").toString().startsWith("127.0.0.1:"));
    EXPECT_TRUE(WaitForState(*api, "COM2", "open"));

    // The stored ports are what `list` tells, in the list's order.
    const QJsonArray listed = api->Call(Request("list")).value("ports").toArray();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].toObject().value("name"), "COM1");
    EXPECT_EQ(listed[1].toObject().value("name"), "COM2");
    EXPECT_EQ(listed[2].toObject().value("name"), "COM5");
    EXPECT_EQ(CountStoredPorts(), 3);
    EXPECT_EQ(StopProgram(), 0);
}

// Every bad request is answered with its code and changes nothing; the connection stays usable.
TEST_F(ApiSocketTest, BadRequestsAreRefusedAndChangeNothing) {
    std::unique_ptr<ApiClient> api;
    ASSERT_TRUE(StartAndConnect(api));
    struct Case {
        std::string line;
        const char* code;
    };
    const std::vector<Case> cases{
        {"{not json", "bad_json"},
        {"[1,2]", "bad_json"},
        {R"({"id":1})", "bad_request"},
        {R"({"command":"launch"})", "unknown_command"},
        {R"({"command":"list","verbose":true})", "bad_request"},
        {R"({"command":"add","port":{"mode":"tcp_server","colour":"red"}})", "bad_request"},
        {R"({"command":"add","port":{"mode":"tcp_server","local_port":"4001"}})", "bad_request"},
        {R"({"command":"add","port":{"mode":"tcp_server","local_port":70000}})", "out_of_range"},
        {R"({"command":"add","port":{"mode":"tcp_server","local_port":1.5}})", "bad_request"},
        {R"({"command":"add","port":{"mode":"serial"}})", "out_of_range"},
        {R"({"command":"add","port":{"mode":"tcp_client","host":"127.0.0.1","far_end":"9X"}})",
         "out_of_range"},
        {R"({"command":"add","port":{"name":"../etc","mode":"tcp_server"}})", "out_of_range"},
        {R"({"command":"add","port":{"mode":"tcp_client"}})", "refused"},
        {R"({"command":"delete","names":["COM9"]})", "no_such_port"},
        {R"({"command":"delete","names":"COM9"})", "bad_request"},
        {R"({"command":"log","names":[],"on":"yes"})", "bad_request"},
        {R"({"command":"backup","path":"relative.vsp"})", "bad_request"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(api->SendLine(c.line));
        const QJsonObject reply = api->Read();
        EXPECT_EQ(reply.value("ok"), false) << c.line;
        EXPECT_EQ(ErrorCode(reply), c.code) << c.line;
        EXPECT_FALSE(ErrorMessage(reply).isEmpty()) << c.line;
    }
    EXPECT_EQ(api->Call(Request("list")).value("ports").toArray().size(), 0);
    EXPECT_EQ(CountStoredPorts(), 0);

    // A line over 64 KiB is answered once and the connection closed; others go on.
    ApiClient flooding(ApiSocketPath());
    ASSERT_TRUE(flooding.SendLine(std::string(70000, 'x')));
    EXPECT_EQ(ErrorCode(flooding.Read()), "line_too_long");
    EXPECT_TRUE(flooding.WaitClosed());
    EXPECT_EQ(api->Call(Request("list")).value("ok"), true);
    EXPECT_EQ(StopProgram(), 0);
}
