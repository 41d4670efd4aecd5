// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApiClient.h"
#include "CApiServer.h"
#include "HeadlessProgram.h"
#include "UserMessage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Builds a request by inserting "command" into the given fields, so a "command" already among the
// fields is replaced. For example, Request("stop", {{"names", ["COM1"]}}) gives
// {"names":["COM1"],"command":"stop"}.
QJsonObject Request(const char* command, QJsonObject fields = {}) {
    fields.insert("command", command);
    return fields;
}

// Sends "status" for one name and takes the first entry of the reply's "ports" array, so it relies
// on the server listing the asked port first.
QJsonObject PortStatus(ApiClient& client, const QString& name) {
    const QJsonObject reply = client.Call(Request("status", {{"names", QJsonArray{name}}}));
    return reply.value("ports").toArray().first().toObject();
}

// Walks link.state out of the status entry; an absent key at any level converts to an empty
// string, so a poll simply sees a mismatch.
QString LinkStateOf(ApiClient& client, const QString& name) {
    return PortStatus(client, name).value("link").toObject().value("state").toString();
}

// Error replies nest the code under "error"; a reply without an error object gives an empty
// string.
QString ErrorCode(const QJsonObject& reply) {
    return reply.value("error").toObject().value("code").toString();
}

QString ErrorMessage(const QJsonObject& reply) {
    return reply.value("error").toObject().value("message").toString();
}

} // namespace

// Fixture that adds the path of the control socket and helpers that start the program and poll
// link states on top of HeadlessTest.
class ApiSocketTest : public HeadlessTest {
protected:
    // The unprivileged socket sits in the port directory; the admin-group test checks that it is
    // absent when another folder is configured.
    std::string ApiSocketPath() const { return PortDirectory() + "/api.sock"; }
    // Starts the program and connects to its control socket.
    bool StartAndConnect(std::unique_ptr<ApiClient>& client) {
        // Readiness alone is not enough: the socket file is awaited for up to 30 s before
        // connecting, because connecting to a path that is not there yet would fail.
        if (!StartProgram() || !WaitUntilReady() ||
            !WaitFor([&] { return std::filesystem::exists(ApiSocketPath()); }, 30000))
            return false;
        client = std::make_unique<ApiClient>(ApiSocketPath());
        // IsOpen tells whether the connect succeeded; callers wrap this in ASSERT_TRUE so a test
        // stops rather than calling through a closed client.
        return client->IsOpen();
    }
    bool WaitForState(ApiClient& client, const QString& name, const QString& state) {
        // Each round is a full "status" request on the same connection, for up to 20 s, which also
        // exercises that connection staying usable between calls.
        return WaitFor([&] { return LinkStateOf(client, name) == state; }, 20000);
    }
};

// Checks that the path is a socket of mode 0600, and that a clean stop with exit code 0 removes
// the file.
TEST_F(ApiSocketTest, SocketIsTheUsersAloneBesideTheControlSocket) {
    std::unique_ptr<ApiClient> client;
    ASSERT_TRUE(StartAndConnect(client));
    struct stat status {};
    ASSERT_EQ(::stat(ApiSocketPath().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // Masking with 07777 drops the file-type bits but keeps the setuid, setgid and sticky bits, so
    // any of those would also fail the check.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(StopProgram(), 0);
    EXPECT_FALSE(std::filesystem::exists(ApiSocketPath()));
}

TEST_F(ApiSocketTest, AddedClientServerAndUdpPortsConnectAndShowInStatus) {
    SetSupervisionPeriod(500);
    // A TCP listener stands in for the far end of the client port, and a UDP socket stands in for
    // the far end of the UDP port.
    Descriptor listener = ListenOn();
    const int serverPort = FreeTcpPort();
    // The UDP port's local port number is taken from FreeTcpPort, a number free for TCP.
    const int udpLocal = FreeTcpPort();
    Descriptor udpPeer = UdpOn();
    std::unique_ptr<ApiClient> api;
    ASSERT_TRUE(StartAndConnect(api));

    // The request's "id" is echoed in the reply. With no name given, the server picks COM1.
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
    // No name is given and COM1 and COM5 are taken, so the expected COM2 shows that the lowest
    // free number is chosen, not the number after the highest.
    const QJsonObject udp =
        api->Call(Request("add", {{"port", QJsonObject{{"mode", "udp"},
                                                       {"host", "127.0.0.1"},
                                                       {"host_port", LocalPortOf(udpPeer.Fd())},
                                                       {"local_port", udpLocal}}}}));
    EXPECT_EQ(udp.value("name"), "COM2");

    // The client port dials out on its own; accepting on the listener proves it, and status then
    // reports the listener as "address:port", with "[Connected] " before it in the text.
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

    // The server port reports "listening" until the test connects and "connected" after. The peer
    // is the test's ephemeral port, so only the address prefix is checked.
    EXPECT_TRUE(WaitForState(*api, "COM5", "listening"));
    Descriptor serverClient = ConnectTo(serverPort);
    EXPECT_TRUE(WaitForState(*api, "COM5", "connected"));
    const QJsonObject listening = PortStatus(*api, "COM5");
    EXPECT_EQ(listening.value("local_address"), "127.0.0.1");
    EXPECT_EQ(listening.value("comment"), "bench");
    EXPECT_TRUE(listening.value("link").toObject().value("peer").toString().startsWith("127.0.0.1:"));
    EXPECT_TRUE(WaitForState(*api, "COM2", "connected"));

    // The stored ports are what `list` tells, in the list's order.
    const QJsonArray listed = api->Call(Request("list")).value("ports").toArray();
    // "list" orders by name rather than by the order of adding: COM5 was added second but comes
    // last. CountStoredPorts confirms that all three were persisted.
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].toObject().value("name"), "COM1");
    EXPECT_EQ(listed[1].toObject().value("name"), "COM2");
    EXPECT_EQ(listed[2].toObject().value("name"), "COM5");
    EXPECT_EQ(CountStoredPorts(), 3);
    EXPECT_EQ(StopProgram(), 0);
}

// Every bad request is answered with its code and changes nothing; the connection stays usable.
TEST_F(ApiSocketTest, BadRequestsAreRefusedAndChangeNothing) {
    // Each raw line goes through SendLine, so malformed text reaches the server as written. The
    // expected codes separate a wrong JSON type or an unknown key (bad_request) from a value of
    // the right type that is refused (out_of_range), such as 70000 above the 16-bit port range, an
    // unknown mode, or a name with a path in it.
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
    // Replies are read one per line in order, so each case depends on the server having answered
    // every earlier line; streaming c.line names the failing case.
    for (const Case& c : cases) {
        ASSERT_TRUE(api->SendLine(c.line));
        const QJsonObject reply = api->Read();
        EXPECT_EQ(reply.value("ok"), false) << c.line;
        EXPECT_EQ(ErrorCode(reply), c.code) << c.line;
        EXPECT_FALSE(ErrorMessage(reply).isEmpty()) << c.line;
    }
    // After all the refusals nothing was added, either live or in storage.
    EXPECT_EQ(api->Call(Request("list")).value("ports").toArray().size(), 0);
    EXPECT_EQ(CountStoredPorts(), 0);

    // A line over 64 KiB is answered once and the connection closed; others go on.
    ApiClient flooding(ApiSocketPath());
    // 70000 bytes exceeds 64 KiB (65536 bytes), so the server answers line_too_long once and
    // closes; the next check shows api is still served.
    ASSERT_TRUE(flooding.SendLine(std::string(70000, 'x')));
    EXPECT_EQ(ErrorCode(flooding.Read()), "line_too_long");
    EXPECT_TRUE(flooding.WaitClosed());
    EXPECT_EQ(api->Call(Request("list")).value("ok"), true);
    EXPECT_EQ(StopProgram(), 0);
}

namespace {

// The port object of a "status" or "list" reply by name; empty when it is not there.
QJsonObject PortNamed(const QJsonObject& reply, const QString& name) {
    // Linear scan of the "ports" array, returning the first entry whose name matches.
    for (const QJsonValue& port : reply.value("ports").toArray())
        if (port.toObject().value("name") == name)
            return port.toObject();
    return {};
}

QJsonObject ClientPort(const QString& name, int peerPort) {
    return {{"name", name}, {"mode", "tcp_client"}, {"host", "127.0.0.1"}, {"host_port", peerPort}};
}

// The next event of the kind for the port, skipping others; empty when none came in time.
QJsonObject NextEvent(ApiClient& watcher, const QString& kind, const QString& name,
                      const std::function<bool(const QJsonObject&)>& matches = {}) {
    // The overall deadline is 30 s and each read waits at most 2 s. Any event that does not match
    // is consumed and dropped, so a later call cannot see it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const QJsonObject event = watcher.Read(2000);
        if (event.value("event") == kind && event.value("name").toString() == name &&
            (!matches || matches(event)))
            return event;
    }
    return {};
}

} // namespace

TEST_F(ApiSocketTest, PortsAreChangedStoppedStartedPairedAndDeletedLive) {
    SetSupervisionPeriod(500);
    // Two listeners for COM1, the second kept spare to receive the link once the peer is changed,
    // and one listener for COM2.
    Descriptor first = ListenOn();
    Descriptor second = ListenOn();
    Descriptor other = ListenOn();
    std::unique_ptr<ApiClient> api;
    ASSERT_TRUE(StartAndConnect(api));
    ASSERT_EQ(api->Call(Request("add", {{"port", ClientPort("COM1", LocalPortOf(first.Fd()))}})).value("ok"),
              true);
    ASSERT_EQ(api->Call(Request("add", {{"port", ClientPort("COM2", LocalPortOf(other.Fd()))}})).value("ok"),
              true);
    Descriptor peer = AcceptFrom(first, 20000);
    Descriptor otherPeer = AcceptFrom(other, 20000);
    ASSERT_TRUE(peer.IsOpen() && otherPeer.IsOpen());
    ASSERT_TRUE(WaitForState(*api, "COM1", "connected"));

    // A changed peer moves the link.
    EXPECT_EQ(api->Call(Request("set", {{"name", "COM1"},
                                        {"port", QJsonObject{{"host_port", LocalPortOf(second.Fd())}}}}))
                  .value("ok"),
              true);
    Descriptor movedPeer = AcceptFrom(second, 20000);
    ASSERT_TRUE(movedPeer.IsOpen());
    EXPECT_TRUE(WaitFor([&] {
        return PortStatus(*api, "COM1").value("link").toObject().value("peer") ==
               QString("127.0.0.1:%1").arg(LocalPortOf(second.Fd()));
    }));
    CVSPDataBasic stored;
    ASSERT_TRUE(ReadStoredPort("COM1", stored));
    EXPECT_EQ(stored.PeerPort, LocalPortOf(second.Fd()));

    // Stop and start.
    EXPECT_EQ(api->Call(Request("stop", {{"names", QJsonArray{"COM1"}}})).value("ok"), true);
    EXPECT_EQ(LinkStateOf(*api, "COM1"), "stopped");
    EXPECT_EQ(PortStatus(*api, "COM1").value("running"), false);
    // A second stop is refused with already_stopped, and the message carries the port name before
    // the text.
    const QJsonObject again = api->Call(Request("stop", {{"names", QJsonArray{"COM1"}}}));
    EXPECT_EQ(ErrorCode(again), "already_stopped");
    EXPECT_EQ(ErrorMessage(again),
              "COM1: The port is already stopped or in waiting state for closing TCP/IP socket.");
    // Start redials the changed peer, so the next accept is again on the second listener.
    EXPECT_EQ(api->Call(Request("start", {{"names", QJsonArray{"COM1"}}})).value("ok"), true);
    Descriptor restartedPeer = AcceptFrom(second, 20000);
    EXPECT_TRUE(restartedPeer.IsOpen());
    EXPECT_TRUE(WaitForState(*api, "COM1", "connected"));

    // A bypass pair, made and cleared.
    EXPECT_EQ(api->Call(Request("bypass", {{"names", QJsonArray{"COM1", "COM2"}}})).value("ok"), true);
    EXPECT_EQ(PortStatus(*api, "COM1").value("bypass_partner"), "COM2");
    EXPECT_EQ(PortStatus(*api, "COM2").value("bypass_partner"), "COM1");
    ASSERT_TRUE(restartedPeer.Send("across"));
    EXPECT_EQ(otherPeer.Receive(6, 10000), "across");
    EXPECT_EQ(api->Call(Request("bypass_clear", {{"name", "COM2"}})).value("ok"), true);
    EXPECT_TRUE(PortStatus(*api, "COM1").value("bypass_partner").isNull());
    EXPECT_TRUE(PortStatus(*api, "COM2").value("bypass_partner").isNull());

    // A port an application holds is not deleted; another is, while the held one carries bytes.
    ASSERT_TRUE(WaitForLink("COM2"));
    // Opening COM2's serial link as an application makes status report this test process: its pid
    // and the file name of its executable.
    Descriptor application = OpenSerial(LinkPath("COM2"));
    ASSERT_TRUE(application.IsOpen());
    ASSERT_TRUE(WaitFor([&] { return !PortStatus(*api, "COM2").value("application").isNull(); }));
    const QJsonObject holder = PortStatus(*api, "COM2").value("application").toObject();
    EXPECT_EQ(holder.value("pid").toInteger(), QCoreApplication::applicationPid());
    EXPECT_EQ(holder.value("program"), QCoreApplication::applicationFilePath().section('/', -1));
    // The delete names both ports but is refused as a whole: "list" still shows 2, so COM1, which
    // no application holds, was not deleted either.
    const QJsonObject held = api->Call(Request("delete", {{"names", QJsonArray{"COM1", "COM2"}}}));
    EXPECT_EQ(ErrorCode(held), "port_in_use");
    EXPECT_EQ(
        ErrorMessage(held),
        "COM2: You can't delete a virtual port which is using now. Please try again after stop using it.");
    EXPECT_EQ(api->Call(Request("list")).value("ports").toArray().size(), 2);

    // Sent without waiting so that bytes can be pushed while the delete runs; a string id is
    // echoed unchanged.
    ASSERT_TRUE(api->Send(Request("delete", {{"id", "gone"}, {"names", QJsonArray{"COM1"}}})));
    std::string received;
    // COM2's peer keeps sending "x" until at least 3 bytes reach the application through the link
    // COM2 still holds, and only then is the delete's reply read.
    EXPECT_TRUE(WaitFor([&] {
        otherPeer.Send("x");
        application.ReadAvailable(received);
        return received.size() >= 3;
    }));
    const QJsonObject deleted = api->Read();
    EXPECT_EQ(deleted.value("ok"), true);
    EXPECT_EQ(deleted.value("id"), "gone");
    EXPECT_TRUE(PortNamed(api->Call(Request("list")), "COM1").isEmpty());
    // The stored record of COM1 is gone along with the live port.
    EXPECT_FALSE(ReadStoredPort("COM1", stored));
    received.clear();
    // After the delete, bytes still flow through COM2; the loop waits for a 'y' because "x" bytes
    // sent earlier may still arrive first.
    EXPECT_TRUE(WaitFor([&] {
        otherPeer.Send("y");
        application.ReadAvailable(received);
        return received.find('y') != std::string::npos;
    }));
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(ApiSocketTest, WatchTellsALinkThatDropsAndComesBackAndAnApplicationOpeningThePort) {
    SetSupervisionPeriod(500);
    Descriptor listener = ListenOn();
    std::unique_ptr<ApiClient> api;
    ASSERT_TRUE(StartAndConnect(api));
    ApiClient watcher(ApiSocketPath());
    // A "watch" reply echoes the request's id like any other command.
    EXPECT_EQ(watcher.Call(Request("watch", {{"id", 1}})).value("id"), 1);
    ASSERT_EQ(
        api->Call(Request("add", {{"port", ClientPort("COM4", LocalPortOf(listener.Fd()))}})).value("ok"),
        true);
    const QJsonObject added = NextEvent(watcher, "port_added", "COM4");
    // Events carry an ISO 8601 time with milliseconds.
    EXPECT_TRUE(QDateTime::fromString(added.value("time").toString(), Qt::ISODateWithMs).isValid());
    Descriptor peer = AcceptFrom(listener, 20000);
    ASSERT_TRUE(peer.IsOpen());
    // A factory of event predicates that match one link state.
    auto state = [](const char* code) {
        return [code](const QJsonObject& event) { return event.value("state") == code; };
    };
    EXPECT_FALSE(NextEvent(watcher, "link", "COM4", state("connected")).isEmpty());

    peer.Close();
    // After the peer closes, any state other than "connected" counts as the drop, and the event
    // must carry a text.
    const QJsonObject dropped = NextEvent(watcher, "link", "COM4", [](const QJsonObject& event) {
        return event.value("state") != "connected";
    });
    EXPECT_FALSE(dropped.isEmpty());
    EXPECT_FALSE(dropped.value("text").toString().isEmpty());
    // The port redials by itself, and the watcher then sees "connected" again.
    Descriptor back = AcceptFrom(listener, 20000);
    ASSERT_TRUE(back.IsOpen());
    EXPECT_FALSE(NextEvent(watcher, "link", "COM4", state("connected")).isEmpty());

    ASSERT_TRUE(WaitForLink("COM4"));
    Descriptor application = OpenSerial(LinkPath("COM4"));
    ASSERT_TRUE(application.IsOpen());
    // Opening the serial link emits "opened" with the opener's pid; closing it emits "closed".
    const QJsonObject opened = NextEvent(watcher, "opened", "COM4");
    EXPECT_EQ(opened.value("pid").toInteger(), QCoreApplication::applicationPid());
    application.Close();
    EXPECT_FALSE(NextEvent(watcher, "closed", "COM4").isEmpty());
    EXPECT_EQ(StopProgram(), 0);
}

// A request that changes ports while a job runs is refused as the window refuses it; reading goes on.
TEST_F(ApiSocketTest, RequestsThatChangePortsAreRefusedWhileAJobRuns) {
    std::unique_ptr<ApiClient> api;
    ASSERT_TRUE(StartAndConnect(api));
    ASSERT_EQ(api->Call(Request("add", {{"port", QJsonObject{{"mode", "tcp_server"},
                                                             {"local_port", FreeTcpPort()}}}}))
                  .value("ok"),
              true);
    // The backup holds the one tcp_server port added just before, and it is the file the restore
    // reads back.
    const std::string backup = m_home.path().toStdString() + "/ports.vsp";
    ASSERT_EQ(api->Call(Request("backup", {{"path", QString::fromStdString(backup)}})).value("ok"), true);
    ApiClient watcher(ApiSocketPath());
    ASSERT_EQ(watcher.Call(Request("watch")).value("ok"), true);
    // A replacing restore waits for the deleted devices to settle: seconds of job.
    ApiClient restoring(ApiSocketPath());
    // The restoring client sends without reading, so its request runs as a job while the other
    // clients go on.
    ASSERT_TRUE(
        restoring.Send(Request("restore", {{"path", QString::fromStdString(backup)}, {"replace", true}})));
    // Events other than the restore's job_started are read and dropped.
    ASSERT_TRUE(WaitFor(
        [&] {
            const QJsonObject event = watcher.Read(1000);
            return event.value("event") == "job_started" && event.value("job") == "restore";
        },
        30000));
    // A watcher that comes now is told the job that runs.
    EXPECT_EQ(ApiClient(ApiSocketPath()).Call(Request("watch")).value("job"), "restore");
    // Changes are refused with job_in_progress, while "status", which only reads, is still served.
    const QJsonObject refused = api->Call(Request("add", {{"port", QJsonObject{{"mode", "tcp_server"}}}}));
    EXPECT_EQ(ErrorCode(refused), "job_in_progress");
    EXPECT_EQ(ErrorMessage(refused), "There is a job in progress.");
    EXPECT_EQ(api->Call(Request("status")).value("ok"), true);
    // The restore's own reply comes once its job ends; the single port it restored replaces the
    // one that was there.
    EXPECT_EQ(restoring.Read(30000).value("ok"), true);
    EXPECT_EQ(api->Call(Request("list")).value("ports").toArray().size(), 1);
    EXPECT_EQ(StopProgram(), 0);
}

// A watcher is told what the progress panel and the message dialog show of a job, naming the job, up to
// its last step and the panel's end.
TEST_F(ApiSocketTest, AWatcherIsToldTheProgressOfAJob) {
    std::unique_ptr<ApiClient> api;
    ASSERT_TRUE(StartAndConnect(api));
    QJsonArray names;
    for (const char* name : {"COM5", "COM6", "COM7"}) {
        const QJsonObject port{{"name", name}, {"mode", "tcp_server"}, {"local_port", FreeTcpPort()}};
        ASSERT_EQ(api->Call(Request("add", {{"port", port}})).value("ok"), true);
        names.append(name);
    }
    ApiClient watcher(ApiSocketPath());
    ASSERT_EQ(watcher.Call(Request("watch")).value("ok"), true);
    // Deleting three ports runs as a job whose progress events reach the watcher.
    ASSERT_EQ(api->Call(Request("delete", {{"names", names}})).value("ok"), true);

    std::vector<QJsonObject> shown;
    // Progress events of the delete job are collected until one with "panel" false, the panel's
    // end.
    ASSERT_TRUE(WaitFor(
        [&] {
            const QJsonObject event = watcher.Read(1000);
            if (event.value("event") != "progress" || event.value("job") != "delete")
                return false;
            shown.push_back(event.value("progress").toObject());
            return !shown.back().value("panel").toBool();
        },
        30000));
    // At least two events are needed so that the step before the panel's end exists. With 3 ports,
    // that step shows done 3 of range 3.
    ASSERT_GE(shown.size(), 2u);
    const QJsonObject lastStep = shown[shown.size() - 2];
    EXPECT_EQ(lastStep.value("range"), 3);
    EXPECT_EQ(lastStep.value("done"), 3);
    const QJsonObject label = lastStep.value("label").toObject();
    EXPECT_EQ(label.value("message"), "Deleting the virtual port.");
    // The label carries both the text and the numeric id of the message.
    EXPECT_EQ(label.value("message_id"), static_cast<int>(MessageId::DeletingPort));
    EXPECT_EQ(lastStep.value("dialog").toObject().value("message"), "Deleting the virtual port.");
    EXPECT_EQ(StopProgram(), 0);
}

// Each job's end says how it went, and a job with nothing to do is refused with the reason.
TEST_F(ApiSocketTest, JobsEndWithTheirOutcome) {
    std::unique_ptr<ApiClient> api;
    ASSERT_TRUE(StartAndConnect(api));
    ApiClient watcher(ApiSocketPath());
    ASSERT_EQ(watcher.Call(Request("watch")).value("ok"), true);
    // Writes the given text to a file in the test's home folder and returns its path.
    const auto file = [&](const char* name, const std::string& text) {
        const std::string path = m_home.path().toStdString() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return QString::fromStdString(path);
    };
    // Events are read in order and others dropped, so asking for "read" and then "restore"
    // requires the read job to end first. "(no end)" after 30 s makes a failed expectation print
    // clearly.
    const auto ended = [&](const QString& job) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const QJsonObject event = watcher.Read(2000);
            if (event.value("event") == "job_ended" && event.value("job") == job)
                return event.value("outcome").toString();
        }
        return QString("(no end)");
    };

    // With no port to back up the request is refused as nothing_to_do; no job_ended is awaited for
    // a backup.
    const QJsonObject empty = api->Call(Request("backup", {{"path", file("none.vsp", "")}}));
    EXPECT_EQ(ErrorCode(empty), "nothing_to_do");
    EXPECT_EQ(ErrorMessage(empty), "There is no port to back up; no file was written.");

    // A script with no [COM section ends its read job with nothing_to_do as well as refusing the
    // request.
    const QJsonObject noSection = api->Call(Request("script", {{"path", file("none.ini", "; no port\n")}}));
    EXPECT_EQ(ErrorCode(noSection), "nothing_to_do");
    EXPECT_EQ(ErrorMessage(noSection), "The script has no [COM section; no port was made.");
    EXPECT_EQ(ended("read"), "nothing_to_do");

    // A section with Network=0 and no host is refused; the message joins the field's complaint and
    // the section's line on two lines.
    const QJsonObject refused =
        api->Call(Request("script", {{"path", file("bad.ini", "\n[COM8]\nNetwork=0\n")}}));
    EXPECT_EQ(ErrorCode(refused), "failed");
    EXPECT_EQ(ErrorMessage(refused), "Please enter host IP address/name.\n[COM8] line 2: Script Error.");
    EXPECT_EQ(ended("read"), "failed");

    const QString good =
        file("good.ini", "[COM7]\nNetwork=1\nLocalPort=" + std::to_string(FreeTcpPort()) + "\n");
    // A valid script runs two jobs in turn: the read, then a restore that makes the port.
    const QJsonObject made = api->Call(Request("script", {{"path", good}}));
    EXPECT_EQ(made.value("ok"), true);
    EXPECT_EQ(ended("read"), "done");
    EXPECT_EQ(ended("restore"), "done");
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(ApiSocketTest, TheReadmeExampleRunsAgainstARunningTolvex) {
    std::unique_ptr<ApiClient> api;
    ASSERT_TRUE(StartAndConnect(api));
    std::ifstream readme(TOLVEX_README);
    std::string line, program;
    bool inside = false, found = false;
    // Takes the first fenced python block: lines between a line of exactly "```python" and the
    // next line of exactly "```". Without the closing fence, found stays false.
    while (std::getline(readme, line) && !found) {
        if (!inside && line == "```python")
            inside = true;
        else if (inside && line == "```")
            found = true;
        else if (inside)
            program += line + "\n";
    }
    ASSERT_TRUE(found);
    QProcess python;
    QProcessEnvironment environment = ProgramEnvironment();
    // The example finds the socket through this environment variable.
    environment.insert("TOLVEX_API_SOCKET", QString::fromStdString(ApiSocketPath()));
    python.setProcessEnvironment(environment);
    python.start("python3", {"-c", QString::fromStdString(program)});
    ASSERT_TRUE(python.waitForFinished(30000));
    const QString output = QString::fromUtf8(python.readAllStandardOutput());
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // The whole output must be exactly two lines; \w+ accepts any state word for the port.
    EXPECT_TRUE(
        QRegularExpression("^COM1 tcp_server 40001 \\w+ meter\n0 ports left\n$").match(output).hasMatch())
        << output.toStdString();
    EXPECT_EQ(StopProgram(), 0);
}

// 16 clients are served; the 17th is told why and closed. A client that floods requests without reading
// the replies, and a watcher that never reads, are closed once their queues are full; the ports carry
// bytes throughout and the program's memory stays where it was.
TEST_F(ApiSocketTest, CrowdsFloodsAndClientsThatDoNotReadAreShedWhilePortsCarryBytes) {
    // A short supervision period is set before starting, as in the other link tests.
    SetSupervisionPeriod(500);
    Descriptor listener = ListenOn();
    std::unique_ptr<ApiClient> api;
    ASSERT_TRUE(StartAndConnect(api));
    ASSERT_EQ(
        api->Call(Request("add", {{"port", ClientPort("COM1", LocalPortOf(listener.Fd()))}})).value("ok"),
        true);
    ASSERT_EQ(api->Call(Request("add", {{"port", QJsonObject{{"name", "COM2"},
                                                             {"mode", "tcp_server"},
                                                             {"local_port", FreeTcpPort()}}}}))
                  .value("ok"),
              true);
    Descriptor peer = AcceptFrom(listener, 20000);
    ASSERT_TRUE(peer.IsOpen());
    ASSERT_TRUE(WaitForLink("COM1"));
    Descriptor application = OpenSerial(LinkPath("COM1"));
    ASSERT_TRUE(application.IsOpen());
    std::size_t carried = 0;
    // Sends "z" from the TCP peer and polls the application until some bytes come through COM1,
    // showing that the ports still carry data.
    auto carries = [&] {
        std::string received;
        return WaitFor([&] {
            peer.Send("z");
            application.ReadAvailable(received);
            carried += received.size();
            return !received.empty();
        });
    };
    ASSERT_TRUE(carries());
    // Resident memory is sampled before and after and printed, not compared.
    const qint64 pid = m_program.processId();
    const long before = ResidentKiB(pid);

    std::vector<std::unique_ptr<ApiClient>> crowd;
    // With api already connected, the loop opens MaxClients - 1 more clients, so MaxClients are
    // served. Each is checked with a request, so none counts as refused early.
    for (int count = 1; count < CApiServer::MaxClients; ++count) {
        crowd.push_back(std::make_unique<ApiClient>(ApiSocketPath()));
        ASSERT_EQ(crowd.back()->Call(Request("status")).value("ok"), true) << count;
    }
    // The next connection is one past the limit: it gets too_many_clients, then is closed.
    ApiClient seventeenth(ApiSocketPath());
    EXPECT_EQ(ErrorCode(seventeenth.Read()), "too_many_clients");
    EXPECT_TRUE(seventeenth.WaitClosed());
    EXPECT_TRUE(carries());
    crowd.clear();

    // A watcher that never reads, while another client makes events. The crowd's leaving may not have
    // been seen yet: a refused watcher tries again.
    std::unique_ptr<ApiClient> deaf;
    // Each refused try replaces deaf, closing the earlier connection, until the server has seen
    // the crowd leave and accepts the watch.
    ASSERT_TRUE(WaitFor([&] {
        deaf = std::make_unique<ApiClient>(ApiSocketPath());
        return deaf->Call(Request("watch")).value("ok") == true;
    }));
    // A poll with a 0 ms timeout only checks whether the server hung up on the watcher that never
    // reads.
    pollfd hangUp{deaf->Fd(), POLLRDHUP, 0};
    int toggles = 0;
    // Each round makes and clears a pair, giving the deaf watcher events it never reads. This
    // continues until the hang-up shows or 20000 rounds pass.
    for (; toggles < 20000 && ::poll(&hangUp, 1, 0) == 0; ++toggles) {
        ASSERT_EQ(api->Call(Request("bypass", {{"names", QJsonArray{"COM1", "COM2"}}})).value("ok"), true);
        ASSERT_EQ(api->Call(Request("bypass_clear", {{"name", "COM1"}})).value("ok"), true);
    }
    EXPECT_NE(hangUp.revents & (POLLRDHUP | POLLHUP), 0) << toggles << " pairs made and cleared";
    EXPECT_TRUE(carries());

    // A client that sends requests and never reads the replies.
    ApiClient flooding(ApiSocketPath());
    int requests = 0;
    // Requests are sent without reading replies until SendLine fails, which happens once the
    // server has closed the client; the cap of 200000 catches a server that never does.
    while (requests < 200000 && flooding.SendLine(R"({"command":"status"})"))
        ++requests;
    EXPECT_LT(requests, 200000) << "the flooding client was never closed";
    EXPECT_TRUE(carries());
    // Both ports are still listed after the shedding.
    EXPECT_EQ(api->Call(Request("list")).value("ports").toArray().size(), 2);

    const long after = ResidentKiB(pid);
    std::printf("api.sock: resident memory %ld KiB before, %ld KiB after 16 clients, a refused 17th, a deaf "
                "watcher shed after %d bypass changes and a flooding client shed after %d requests\n",
                before, after, toggles, requests);
    EXPECT_EQ(StopProgram(), 0);
}

namespace {

// Makes the user (and group) when missing; false when that is not possible here.
bool EnsureUser(const std::string& user, const std::string& supplementaryGroup) {
    // Only root can make users, so any other user gets false and the test skips.
    if (::getuid() != 0)
        return false;
    if (!supplementaryGroup.empty() && !getgrnam(supplementaryGroup.c_str()) &&
        std::system(("groupadd " + supplementaryGroup).c_str()) != 0)
        return false;
    // -M makes no home, -N makes no group of the user's own, and the shell is nologin; usermod -aG
    // adds the group without dropping others.
    if (!getpwnam(user.c_str()) && std::system(("useradd -M -N -s /usr/sbin/nologin " + user).c_str()) != 0)
        return false;
    if (!supplementaryGroup.empty() &&
        std::system(("usermod -aG " + supplementaryGroup + " " + user).c_str()) != 0)
        return false;
    // Success is judged by the user existing at the end.
    return getpwnam(user.c_str()) != nullptr;
}

// What a process of the user gets on the socket for a "list" request: "served", "closed" (no byte came
// and the connection was closed) or what went wrong.
std::string AnswerAsUser(const std::string& user, const std::string& path) {
    const passwd* entry = getpwnam(user.c_str());
    if (!entry)
        return "no user";
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    // A forked child takes on the user's identity and reports a single verdict byte through the
    // pipe.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Verdicts: 'x' identity not switched, 'n' connect failed, 'c' send failed or closed with
        // no reply, 's' ok reply, 'r' other reply, 't' neither reply nor close.
        char verdict = 'x';
        // Groups and gid are set before the uid, since after setuid away from root the process can
        // no longer change them.
        if (::initgroups(entry->pw_name, entry->pw_gid) == 0 && ::setgid(entry->pw_gid) == 0 &&
            ::setuid(entry->pw_uid) == 0) {
            ApiClient client(path);
            if (!client.IsOpen())
                verdict = 'n';
            else if (!client.SendLine(R"({"command":"list"})"))
                verdict = 'c';
            else if (const std::optional<std::string> reply = client.ReadLine(20000))
                verdict = reply->find("\"ok\":true") != std::string::npos ? 's' : 'r';
            else
                verdict = client.WaitClosed(0) ? 'c' : 't';
        }
        // _exit skips the test process's exit handlers in the child.
        [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &verdict, 1);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // '?' stays when the child wrote no byte, and it is reported as unexpected.
    char verdict = '?';
    [[maybe_unused]] const ssize_t read = ::read(pipeFds[0], &verdict, 1);
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    switch (verdict) {
    case 's':
        return "served";
    case 'c':
        return "closed";
    case 'n':
        return "cannot connect";
    default:
        // Verdicts other than 's', 'c' and 'n' come back as "unexpected" followed by the verdict
        // character.
        return std::string("unexpected ") + verdict;
    }
}

} // namespace

// With an admin group, the socket lies in a folder of its own that only the group reaches; even when the
// files would let anyone in, the peer's credentials decide: a member is served, anyone else closed unread.
TEST_F(ApiSocketTest, AdminGroupMembersAreServedAndOtherUsersClosedUnread) {
    const std::string group = "tolvexapiadm";
    // One user in the admin group and one outside it.
    if (!EnsureUser("tolvexapimem", group) || !EnsureUser("tolvexapiout", ""))
        GTEST_SKIP() << "needs root and useradd";
    const std::string adminFolder = m_home.path().toStdString() + "/admin";
    // The variables are set only around this start, so they do not leak into later starts.
    qputenv("TOLVEX_ADMIN_GROUP", QByteArray::fromStdString(group));
    qputenv("TOLVEX_ADMIN_DIR", QByteArray::fromStdString(adminFolder));
    const bool started = StartProgram();
    qunsetenv("TOLVEX_ADMIN_GROUP");
    qunsetenv("TOLVEX_ADMIN_DIR");
    ASSERT_TRUE(started);
    const std::string socket = adminFolder + "/api.sock";
    struct stat folder {
    }, file{};
    // The socket is made, then given its mode and last its group.
    ASSERT_TRUE(WaitFor([&] {
        return ::stat(socket.c_str(), &file) == 0 && file.st_gid == getgrnam(group.c_str())->gr_gid;
    }));
    EXPECT_FALSE(std::filesystem::exists(ApiSocketPath()));
    ASSERT_EQ(::stat(adminFolder.c_str(), &folder), 0);
    ASSERT_EQ(::stat(socket.c_str(), &file), 0);
    // The folder is 0750 and the socket 0660, both owned by the admin group, so only the owner and
    // group members reach the socket.
    EXPECT_EQ(folder.st_mode & 07777, 0750u);
    EXPECT_EQ(file.st_mode & 07777, 0660u);
    EXPECT_EQ(folder.st_gid, getgrnam(group.c_str())->gr_gid);
    EXPECT_EQ(file.st_gid, getgrnam(group.c_str())->gr_gid);

    // The test's own folders are private: open the way so that only the credentials decide.
    for (const std::string& path : {m_home.path().toStdString(), adminFolder})
        ::chmod(path.c_str(), 0755);
    ::chmod(socket.c_str(), 0666);
    // After the modes are opened, the member is served and the outsider is closed unread; the
    // test's own user, root here, is still served.
    EXPECT_EQ(AnswerAsUser("tolvexapimem", socket), "served");
    EXPECT_EQ(AnswerAsUser("tolvexapiout", socket), "closed");
    ApiClient own(socket);
    EXPECT_EQ(own.Call(Request("list")).value("ok"), true);
    EXPECT_EQ(StopProgram(), 0);
}

// The window runs the same engine and serves the same socket.
TEST_F(ApiSocketTest, TheWindowServesTheSocketToo) {
    Descriptor listener = ListenOn();
    // The window is started directly with the offscreen platform and the same environment, in the
    // home folder.
    QProcess window;
    QProcessEnvironment environment = ProgramEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    window.setProcessEnvironment(environment);
    window.setWorkingDirectory(m_home.path());
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(TOLVEX_BINARY, {});
    ASSERT_TRUE(window.waitForStarted(5000));
    // The socket's file is there once it is bound, a moment before it listens.
    ASSERT_TRUE(WaitFor(
        [&] {
            ApiClient probe(ApiSocketPath());
            return probe.IsOpen() && probe.Call(Request("list")).value("ok") == true;
        },
        20000));
    ApiClient api(ApiSocketPath());
    ApiClient watcher(ApiSocketPath());
    ASSERT_EQ(watcher.Call(Request("watch")).value("ok"), true);
    EXPECT_EQ(
        api.Call(Request("add", {{"port", ClientPort("COM3", LocalPortOf(listener.Fd()))}})).value("name"),
        "COM3");
    Descriptor peer = AcceptFrom(listener, 20000);
    ASSERT_TRUE(peer.IsOpen());
    EXPECT_TRUE(WaitForState(api, "COM3", "connected"));
    EXPECT_EQ(api.Call(Request("stop", {{"names", QJsonArray{"COM3"}}})).value("ok"), true);
    EXPECT_FALSE(NextEvent(watcher, "link", "COM3", [](const QJsonObject& event) {
                     return event.value("state") == "stopped";
                 }).isEmpty());
    EXPECT_EQ(api.Call(Request("delete", {{"names", QJsonArray{"COM3"}}})).value("ok"), true);
    EXPECT_FALSE(NextEvent(watcher, "port_removed", "COM3").isEmpty());
    EXPECT_EQ(CountStoredPorts(), 0);
    ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
    EXPECT_TRUE(window.waitForFinished(20000));
    EXPECT_EQ(window.exitCode(), 0);
}
