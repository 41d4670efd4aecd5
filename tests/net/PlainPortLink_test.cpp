// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkEventSink.h"
#include "CVSPLog.h"
#include "LinkOperationWatch.h"
#include "LoopbackPeer.h"
#include "PlainPortLink.h"
#include "StalledNameServer.h"
#include "TestLinkedPort.h"
#include "WaitFor.h"

#include "TemporaryDirectory.h"
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <netinet/tcp.h>
#include <sstream>

namespace {

// One entry per link event, kept by RecordingSink in arrival order, so a test can check what came,
// for which port, with which error, and whether it came while a link operation was still running.
struct ReportedMessage {
    LinkEventKind message;
    int vspId;
    int error;
    bool toldInside; // during the link's operation that caused it
};

// Serves as both the event sink and the readiness sink: SetUp passes the same object for both. It
// records events, counts readiness calls, and can forward reported states into the port's state.
class RecordingSink : public CLinkEventSink, public CLinkReadiness {
public:
    void OnLinkEvent(const LinkEvent& event) override {
        // Inside() is read at the moment of delivery. The later tests use this flag to show that
        // events wait until the operation that caused them has returned.
        messages.push_back({event.kind, event.vspId, event.error, operation.Inside()});
        // Lets a test act during delivery, as the engine would. For example, it can put a server
        // back to listening when its client closes.
        if (onMessage)
            onMessage(event.kind);
    }
    // Takes the state the link reports, as the engine does.
    void OnLinkState(int, LinkState state) override {
        // SetUp points this at port.SockState, so the port's state follows what the link reports.
        // While it is null, the state is left alone.
        if (follower)
            follower->Enter(state);
        // The watch is told of every reported state, whether or not a follower is set.
        operation.StateTold();
    }
    void OnLinkReady(int) override { ++readyCalls; }
    void OnNewClient(int) override { ++newClients; }

    // Counts exact matches. Tests wait for a count of exactly 1, so a duplicated event shows up as
    // 2 and fails the wait.
    int Count(LinkEventKind message) const {
        int count = 0;
        for (const ReportedMessage& m : messages)
            count += m.message == message;
        return count;
    }
    // Gives the error of the first event of that kind; later ones are ignored. Gives -1 when no
    // such event was recorded.
    long ParamOf(LinkEventKind message) const {
        for (const ReportedMessage& m : messages)
            if (m.message == message)
                return m.error;
        return -1;
    }

    std::vector<ReportedMessage> messages;
    int readyCalls = 0;
    int newClients = 0;
    std::function<void(LinkEventKind)> onMessage;
    CLinkState* follower = nullptr;
    LinkOperationWatch operation;
};

// Counts how often the link announces a new connection to its Telnet listener.
class TelnetRecorder : public CTelnetStreamListener {
public:
    void OnConnectionStarted() override { ++connectionsStarted; }
    int connectionsStarted = 0;
};

// Builds bytes 0..250 repeating, so a dropped, doubled or reordered stretch changes the content.
// For example, length 253 ends with 0, 1.
std::vector<unsigned char> Pattern(std::size_t length) {
    std::vector<unsigned char> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(i % 251);
    return bytes;
}

// Takes every chunk from the head in queue order and concatenates them, leaving the queue empty,
// as the pump would.
std::vector<unsigned char> Drain(CChunkQueue& queue) {
    std::vector<unsigned char> bytes;
    while (!queue.IsEmpty()) {
        const CChunkQueue::Chunk chunk = queue.TakeHead();
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
    return bytes;
}

// The descriptor of this process's socket bound to the local TCP port, so a test can shrink its buffers.
int OwnSocketOnPort(int localPort) {
    // Tries every descriptor from 3 to 1023. getsockname fails on closed descriptors and
    // non-sockets, so those are skipped. Only IPv4 sockets match, and the first match is returned;
    // -1 means none was found.
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // The port in sockaddr_in is in network byte order, hence ntohs before comparing with a
        // host-order number.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.ss_family == AF_INET &&
            ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port) == localPort)
            return fd;
    }
    return -1;
}

// Each test gets a fresh temporary folder for both logs, a port, a recording sink and a link built
// on them.
class PlainPortLinkTest : public ::testing::Test {
protected:
    // dir is declared before both logs, so it already exists when LogFolder() is called here.
    // Moving those members would hand the logs an unconstructed folder.
    PlainPortLinkTest() : programLog(LogFolder()), portLog(LogFolder()) {}

    std::filesystem::path LogFolder() const { return dir.Path(); }

    // Id 8001 is the id later checked on reported events. The port starts opened, so incoming
    // bytes are queued rather than dropped.
    void SetUp() override {
        port.VspId = 8001;
        port.PortName = "COM7";
        port.VspState = VSP_OPENED;
        // Makes the port's state track what the link reports, as the engine would.
        sink.follower = &port.SockState;
        // The same object receives both events and readiness calls.
        link->SetMessageSinks(&sink, &sink);
    }

    // A TCP client link connected to a peer listening on `host`; returns the peer's side.
    LoopbackPeer ConnectClient(const std::string& host, int receiveBuffer = 0, int maxSegment = 0) {
        // TCP_MAXSEG is set only when asked for, and on the listener before the link connects, so
        // it bears on the connection the link makes.
        LoopbackPeer listener = LoopbackPeer::Bound(host, SOCK_STREAM, 0, receiveBuffer);
        if (maxSegment > 0)
            ::setsockopt(listener.Fd(), IPPROTO_TCP, TCP_MAXSEG, &maxSegment, sizeof maxSegment);
        port.VspMode = PortMode::TcpClient;
        port.PeerName = host;
        port.PeerPort = listener.LocalPort();
        // The connect starts here, and the port must already read as connecting. The wait then
        // demands exactly one Connected event before the peer side is taken.
        EXPECT_TRUE(link->CreateSocket());
        EXPECT_EQ(port.SockState, VSP_SOCKET_CONNECTING);
        EXPECT_TRUE(WaitFor([&] { return sink.Count(LinkEventKind::Connected) == 1; }));
        LoopbackPeer accepted;
        // The accept is retried inside the wait, because the connection may not yet be in the
        // listener's queue.
        EXPECT_TRUE(WaitFor([&] { return (accepted = listener.Accept()).IsOpen(); }));
        return accepted;
    }

    // A TCP server link listening on a free port of the family of `host`.
    void Listen(const std::string& host) {
        port.VspMode = PortMode::TcpServer;
        // Only "::1" selects an IPv6 server; any other host gives IPv4.
        port.TcpServerType = host == "::1" ? ServerFamily::IPv6 : ServerFamily::IPv4;
        port.LocalPort = LoopbackPeer::FreePort();
        ASSERT_TRUE(link->CreateSocket());
        ASSERT_EQ(port.SockState, VSP_SOCKET_LISTENING);
    }

    // Makes the port a UDP port sending to `peer` under the name `peerName`, on a free local port of `host`.
    void MakeUdpPortFor(const LoopbackPeer& peer, const std::string& peerName,
                        const std::string& host = "127.0.0.1") {
        port.VspMode = PortMode::Udp;
        port.PeerName = peerName;
        port.PeerPort = peer.LocalPort();
        // The bound socket is a temporary, closed at the end of this statement. The number it got
        // is then free for the link to bind.
        port.LocalPort = LoopbackPeer::Bound(host, SOCK_DGRAM).LocalPort();
    }

    LoopbackPeer ConnectToServer(const std::string& host) {
        // Waits for exactly one Accepted. A second client in the same test therefore has to
        // connect directly and wait for a count of 2.
        LoopbackPeer client = LoopbackPeer::Connected(host, port.LocalPort);
        EXPECT_TRUE(WaitFor([&] { return sink.Count(LinkEventKind::Accepted) == 1; }));
        return client;
    }

    // Waits until `expected` bytes arrived in the port's inbound queue, draining it as the pump would.
    std::vector<unsigned char> ReceiveThroughPump(std::size_t expected) {
        // Each turn drains the inbound queue, then calls PollReceive so a link that paused reading
        // can read on. The wait's result is not checked: on timeout the caller gets whatever
        // arrived and its comparison fails.
        std::vector<unsigned char> received;
        WaitFor([&] {
            const std::vector<unsigned char> more = Drain(port.Side().netToPortQueue);
            received.insert(received.end(), more.begin(), more.end());
            link->PollReceive();
            return received.size() >= expected;
        });
        return received;
    }

    TemporaryDirectory dir;
    CVSPLog programLog;
    CVSPLog portLog;
    TestLinkedPort port;
    RecordingSink sink;
    // Built last, after the port and logs it is given, and so destroyed first.
    std::unique_ptr<PlainPortLink> link = std::make_unique<PlainPortLink>(port, programLog, portLog);
};

class PlainPortLinkFamilyTest : public PlainPortLinkTest,
                                public ::testing::WithParamInterface<std::string> {};

// Each family test runs once over IPv4 loopback and once over IPv6 loopback.
INSTANTIATE_TEST_SUITE_P(Loopback, PlainPortLinkFamilyTest, ::testing::Values("127.0.0.1", "::1"));

TEST_P(PlainPortLinkFamilyTest, ClientConnectsAndCarriesBytesBothWays) {
    const LoopbackPeer peer = ConnectClient(GetParam());
    EXPECT_EQ(port.SockState, VSP_SOCKET_CONNECTED);
    // The first message is the Connected event, and it carries the port's id.
    EXPECT_EQ(sink.messages.front().vspId, 8001);

    ASSERT_TRUE(peer.Send("hello"));
    // 5 is the length of "hello"; the link counts the same 5 as received.
    ASSERT_TRUE(WaitFor([&] { return port.Side().NetToPortQueued() == 5; }));
    EXPECT_EQ(port.Side().counters.netReceived, 5u);
    EXPECT_GT(sink.readyCalls, 0);

    // The reply includes 0xFF, so a byte with the high bit set must pass through unchanged in a
    // plain link.
    const unsigned char reply[] = {'o', 'k', 0xFF};
    EXPECT_EQ(link->SendData(reply, 3), 3);
    std::vector<unsigned char> got;
    // The loop keeps reading until all 3 bytes are collected, since they may arrive over several
    // turns.
    ASSERT_TRUE(WaitFor([&] { return peer.ReadAvailable(got) && got.size() == 3; }));
    EXPECT_EQ(got, std::vector<unsigned char>(reply, reply + 3));
}

TEST_F(PlainPortLinkTest, RefusedConnectIsReportedWithItsErrno) {
    port.VspMode = PortMode::TcpClient;
    port.PeerName = "127.0.0.1";
    {
        // The listener is bound only inside this block. When it closes, the port number is left
        // with nothing listening, so the connect is refused.
        const LoopbackPeer closedAgain = LoopbackPeer::Bound("127.0.0.1", SOCK_STREAM);
        port.PeerPort = closedAgain.LocalPort();
    }
    link->CreateSocket();
    ASSERT_TRUE(WaitFor([&] { return sink.Count(LinkEventKind::Failed) == 1; }));
    // ECONNREFUSED is a positive errno, unlike the negative resolver codes of the next test.
    EXPECT_EQ(sink.ParamOf(LinkEventKind::Failed), ECONNREFUSED);
    EXPECT_EQ(sink.Count(LinkEventKind::Connected), 0);
}

// The .invalid domain never resolves, so both the TCP client and the UDP mode fail at the lookup.
// The data log must record it.
TEST_F(PlainPortLinkTest, UnresolvablePeerFailsWithTheResolverCodeAndLogsIt) {
    ASSERT_EQ(portLog.OpenDataLog("COM7"), 0);
    port.LogData = true;
    port.PeerName = "no.such.host.invalid";
    for (PortMode mode : {PortMode::TcpClient, PortMode::Udp}) {
        port.VspMode = mode;
        // Clearing the messages makes the count of 1 below apply to each mode on its own.
        sink.messages.clear();
        // A name is looked up off the event loop: the link is connecting until the answer comes.
        EXPECT_TRUE(link->CreateSocket());
        EXPECT_TRUE(link->IsResolving());
        EXPECT_EQ(port.SockState, VSP_SOCKET_CONNECTING);
        // The lookup may take long, hence the 30-second limit.
        ASSERT_TRUE(WaitFor([&] { return sink.Count(LinkEventKind::Failed) == 1; }, 30000));
        EXPECT_LT(sink.ParamOf(LinkEventKind::Failed), 0) << "a resolver code, not an errno";
        EXPECT_FALSE(link->IsResolving());
    }
    std::ifstream file(portLog.DataLogPath());
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("The port's TCP CreateSocket Error(ResolveAddress)."), std::string::npos);
}

TEST_P(PlainPortLinkFamilyTest, ServerAcceptsAClientAndRecordsItsAddress) {
    Listen(GetParam());
    const LoopbackPeer client = ConnectToServer(GetParam());
    EXPECT_EQ(port.SockState, VSP_SOCKET_CONNECTED);
    // An IPv6 peer address is recorded in brackets before the port number; an IPv4 one is not.
    const std::string expected = GetParam() == "::1" ? "[::1]:" + std::to_string(client.LocalPort())
                                                     : "127.0.0.1:" + std::to_string(client.LocalPort());
    EXPECT_EQ(port.Side().remoteAddress, expected);

    ASSERT_TRUE(client.Send("abc"));
    EXPECT_TRUE(WaitFor([&] { return port.Side().NetToPortQueued() == 3; }));
}

// While a client holds the link, a newcomer is accepted only to be closed. The first client's
// address, data and replies are left untouched.
TEST_F(PlainPortLinkTest, SecondClientIsClosedWhileTheFirstKeepsTheLink) {
    Listen("127.0.0.1");
    const LoopbackPeer first = ConnectToServer("127.0.0.1");
    const std::string firstAddress = port.Side().remoteAddress;

    LoopbackPeer second = LoopbackPeer::Connected("127.0.0.1", port.LocalPort);
    std::vector<unsigned char> ignored;
    // ReadAvailable returns false once the peer has closed, so the wait ends when the link has
    // shut the newcomer.
    ASSERT_TRUE(WaitFor([&] { return !second.ReadAvailable(ignored); })) << "the newcomer is closed";
    EXPECT_EQ(sink.Count(LinkEventKind::Accepted), 1);
    EXPECT_EQ(port.Side().remoteAddress, firstAddress);

    ASSERT_TRUE(first.Send("still here"));
    // 10 is the length of "still here".
    EXPECT_TRUE(WaitFor([&] { return port.Side().NetToPortQueued() == 10; }));
    const unsigned char reply[] = {'y'};
    EXPECT_EQ(link->SendData(reply, 1), 1);
    std::vector<unsigned char> got;
    EXPECT_TRUE(WaitFor([&] { return first.ReadAvailable(got) && got.size() == 1; }));
}

// Two links on the same port number, one IPv4 and one IPv6. The second CreateSocket must succeed
// while the first holds that number; on failure, the error the sink got is printed.
TEST_F(PlainPortLinkTest, IPv4AndIPv6ServersShareOnePortNumber) {
    Listen("127.0.0.1");
    TestLinkedPort ipv6Port;
    ipv6Port.VspId = 8002;
    ipv6Port.VspState = VSP_OPENED;
    ipv6Port.VspMode = PortMode::TcpServer;
    ipv6Port.TcpServerType = ServerFamily::IPv6;
    ipv6Port.LocalPort = port.LocalPort;
    PlainPortLink ipv6Link(ipv6Port, programLog, portLog);
    RecordingSink ipv6Sink;
    ipv6Link.SetMessageSinks(&ipv6Sink, &ipv6Sink);
    ASSERT_TRUE(ipv6Link.CreateSocket()) << ipv6Sink.ParamOf(LinkEventKind::Failed);

    const LoopbackPeer v4 = LoopbackPeer::Connected("127.0.0.1", port.LocalPort);
    const LoopbackPeer v6 = LoopbackPeer::Connected("::1", port.LocalPort);
    ASSERT_TRUE(WaitFor([&] {
        return sink.Count(LinkEventKind::Accepted) == 1 && ipv6Sink.Count(LinkEventKind::Accepted) == 1;
    }));
    // rfind with position 0 only matches at the start, so this is a starts-with check.
    EXPECT_EQ(port.Side().remoteAddress.rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(ipv6Port.Side().remoteAddress.rfind("[::1]:", 0), 0u);
}

// The accept is told once the operation that took the client has returned: the engine's handling of it
// never runs inside the link.
TEST_F(PlainPortLinkTest, AnAcceptIsToldAfterTheAcceptHasReturned) {
    Listen("127.0.0.1");
    // Starts true, so the test passes only if the callback ran and found no operation in progress.
    bool toldInside = true;
    sink.onMessage = [&](LinkEventKind kind) {
        if (kind == LinkEventKind::Accepted)
            toldInside = sink.operation.Inside();
    };
    const LoopbackPeer client = ConnectToServer("127.0.0.1");
    EXPECT_EQ(port.SockState, VSP_SOCKET_CONNECTED);
    EXPECT_FALSE(toldInside);
}

// So are a client's connect, its close and a failed connect: the port's state is told at once, the rest
// comes once the socket's operation is over.
TEST_F(PlainPortLinkTest, AClientsEventsAreToldAfterTheOperationsThatCausedThem) {
    LoopbackPeer peer;
    int refusedPort = 0;
    {
        const LoopbackPeer closedAgain = LoopbackPeer::Bound("127.0.0.1", SOCK_STREAM);
        refusedPort = closedAgain.LocalPort();
    }
    const struct {
        LinkEventKind kind;
        std::function<void()> cause;
        int state;
    } steps[] = {
        {LinkEventKind::Connected, [&] { peer = ConnectClient("127.0.0.1"); }, VSP_SOCKET_CONNECTED},
        {LinkEventKind::Closed, [&] { peer.Close(); }, VSP_SOCKET_NOT_CONNECTED},
        {LinkEventKind::Failed,
         [&] {
             port.PeerPort = refusedPort;
             link->CreateSocket();
         },
         VSP_SOCKET_ERROR},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.kind));
        step.cause();
        ASSERT_TRUE(WaitFor([&] { return sink.Count(step.kind) == 1; }));
        // The newest message must be the one the step caused, and it must have come outside the
        // operation.
        const ReportedMessage& told = sink.messages.back();
        EXPECT_EQ(told.message, step.kind);
        EXPECT_FALSE(told.toldInside);
        EXPECT_EQ(port.SockState, step.state);
    }
    // The refusal from the last step is also kept on the port's side as its last socket error.
    EXPECT_EQ(port.Side().lastSockError, ECONNREFUSED);
}

// The peer sends before closing. The close is reported with error 0, and all 10 bytes of "last
// words" reach the queue.
TEST_F(PlainPortLinkTest, PeerCloseOfAClientIsReported) {
    LoopbackPeer peer = ConnectClient("127.0.0.1");
    ASSERT_TRUE(peer.Send("last words"));
    peer.Close();
    ASSERT_TRUE(WaitFor([&] { return sink.Count(LinkEventKind::Closed) == 1; }));
    EXPECT_EQ(sink.ParamOf(LinkEventKind::Closed), 0);
    EXPECT_EQ(Drain(port.Side().netToPortQueue).size(), 10u) << "bytes sent before the close are not lost";
}

TEST_F(PlainPortLinkTest, ServerKeepsListeningAfterItsClientCloses) {
    // The engine puts a server whose client left back to listening.
    sink.onMessage = [&](LinkEventKind message) {
        if (message == LinkEventKind::Closed)
            port.SockState.Enter(LinkState::Listening);
    };
    // The onMessage hook above plays the engine's part; without it, the server would not return to
    // listening and the second client would not be accepted.
    Listen("::1");
    LoopbackPeer first = ConnectToServer("::1");
    first.Close();
    ASSERT_TRUE(WaitFor([&] { return sink.Count(LinkEventKind::Closed) == 1; }));

    const LoopbackPeer next = LoopbackPeer::Connected("::1", port.LocalPort);
    // Count 2: the second accept adds to the first one's event.
    ASSERT_TRUE(WaitFor([&] { return sink.Count(LinkEventKind::Accepted) == 2; }));
    ASSERT_TRUE(next.Send("again"));
    EXPECT_TRUE(WaitFor([&] { return port.Side().NetToPortQueued() == 5; }));
}

// A CreateSocket call while listening, and again while connected, succeeds without changing the
// state, dropping the client or reporting a failure.
TEST_F(PlainPortLinkTest, CreateSocketOnAServerInUseChangesNothing) {
    Listen("127.0.0.1");
    EXPECT_TRUE(link->CreateSocket());
    EXPECT_EQ(port.SockState, VSP_SOCKET_LISTENING);

    const LoopbackPeer client = ConnectToServer("127.0.0.1");
    EXPECT_TRUE(link->CreateSocket());
    EXPECT_EQ(port.SockState, VSP_SOCKET_CONNECTED);
    ASSERT_TRUE(client.Send("kept"));
    EXPECT_TRUE(WaitFor([&] { return port.Side().NetToPortQueued() == 4; }));
    EXPECT_EQ(sink.Count(LinkEventKind::Failed), 0);
}

// Datagrams to the peer leave from the port's local port. Datagrams from the peer and from an
// unknown sender are both queued: 3 + 2 bytes.
TEST_P(PlainPortLinkFamilyTest, UdpCarriesDatagramsBothWaysAndFromAnySender) {
    const std::string host = GetParam();
    const LoopbackPeer peer = LoopbackPeer::Bound(host, SOCK_DGRAM);
    MakeUdpPortFor(peer, host, host);
    ASSERT_TRUE(link->CreateSocket()) << sink.ParamOf(LinkEventKind::Failed);
    EXPECT_EQ(port.SockState, VSP_SOCKET_UDP_OPEN);

    const std::vector<unsigned char> out = {1, 2, 3, 4};
    EXPECT_EQ(link->SendData(out.data(), 4), 4);
    std::vector<unsigned char> got;
    int fromPort = 0;
    ASSERT_TRUE(WaitFor([&] { return !(got = peer.ReceiveDatagram(&fromPort)).empty(); }));
    EXPECT_EQ(got, out);
    EXPECT_EQ(fromPort, port.LocalPort) << "sent from the port's local port";

    ASSERT_TRUE(peer.SendTo({9, 8, 7}, host, port.LocalPort));
    const LoopbackPeer stranger = LoopbackPeer::Bound(host, SOCK_DGRAM);
    ASSERT_TRUE(stranger.SendTo({6, 5}, host, port.LocalPort));
    // Order 9 8 7 6 5 expects the two loopback datagrams to be read in the order they were sent.
    EXPECT_EQ(ReceiveThroughPump(5), (std::vector<unsigned char>{9, 8, 7, 6, 5}));
}

// A resolver that has become slow or unreachable must not stall every datagram: the peer is looked up when
// the link opens, and a name that no longer resolves is only noticed when the link is opened again.
TEST_F(PlainPortLinkTest, UdpPeerIsResolvedWhenTheLinkOpensNotForEachDatagram) {
    const LoopbackPeer peer = LoopbackPeer::Bound("127.0.0.1", SOCK_DGRAM);
    MakeUdpPortFor(peer, "127.0.0.1");
    ASSERT_TRUE(link->CreateSocket()) << sink.ParamOf(LinkEventKind::Failed);

    // Changing the name after opening has no effect on sending: the address looked up at open is
    // still used, and no Failed is reported.
    port.PeerName = "no.such.host.invalid";
    for (const unsigned char first : {1, 2, 3}) {
        const std::vector<unsigned char> datagram = {first, 0xFF};
        ASSERT_EQ(link->SendData(datagram.data(), 2), 2);
        std::vector<unsigned char> got;
        ASSERT_TRUE(WaitFor([&] { return !(got = peer.ReceiveDatagram()).empty(); }));
        EXPECT_EQ(got, datagram);
    }
    EXPECT_EQ(sink.Count(LinkEventKind::Failed), 0);

    // Opened again under a name that does not resolve, the address of the other name is not used.
    link->CloseSocket();
    EXPECT_TRUE(link->CreateSocket());
    ASSERT_TRUE(WaitFor([&] { return sink.Count(LinkEventKind::Failed) == 1; }, 30000));
    EXPECT_LT(sink.ParamOf(LinkEventKind::Failed), 0);
}

TEST_F(PlainPortLinkTest, LargeDatagramsAreReadWhole) {
    const LoopbackPeer peer = LoopbackPeer::Bound("127.0.0.1", SOCK_DGRAM);
    MakeUdpPortFor(peer, "127.0.0.1");
    ASSERT_TRUE(link->CreateSocket());

    // 65507 is the largest UDP payload over IPv4: 65535 less the 8-byte UDP and 20-byte IP
    // headers. Each size must arrive as a single chunk.
    for (std::size_t size : {5000u, 65507u}) {
        ASSERT_TRUE(peer.SendTo(Pattern(size), "127.0.0.1", port.LocalPort));
        ASSERT_TRUE(WaitFor([&] { return !port.Side().netToPortQueue.IsEmpty(); }));
        EXPECT_EQ(port.Side().netToPortQueue.ChunkCount(), 1u);
        EXPECT_EQ(Drain(port.Side().netToPortQueue), Pattern(size));
    }
}

TEST_F(PlainPortLinkTest, ReadingPausesAboveItsQueuedBytesAndResumes) {
    const LoopbackPeer peer = ConnectClient("127.0.0.1");
    // Four times the pause threshold, so reading has to pause while bytes are still waiting on the
    // socket.
    const std::vector<unsigned char> sent = Pattern(4 * PlainPortLink::ReceivePauseBytes);
    ASSERT_TRUE(peer.SendBytes(sent.data(), sent.size()));

    ASSERT_TRUE(WaitFor([&] { return port.Side().NetToPortQueued() > PlainPortLink::ReceivePauseBytes; }));
    // Give the notifications every chance to read on; the queue must not grow any further.
    const int paused = port.Side().NetToPortQueued();
    // A condition that is never true just runs the event loop for 200 ms.
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(port.Side().NetToPortQueued(), paused);
    // Reading stops at most one read of TcpReadBytes past the threshold, the read that crossed it.
    EXPECT_LE(paused, PlainPortLink::ReceivePauseBytes + PlainPortLink::TcpReadBytes);

    EXPECT_EQ(ReceiveThroughPump(sent.size()), sent);
}

TEST_F(PlainPortLinkTest, BlockedSendKeepsTheRestAndSendsItInOrder) {
    // Small buffers and segments make the system take the bytes piecemeal.
    const LoopbackPeer peer = ConnectClient("127.0.0.1", 4096, 536);
    sockaddr_in linkAddress{};
    socklen_t linkLength = sizeof linkAddress;
    ASSERT_EQ(::getpeername(peer.Fd(), reinterpret_cast<sockaddr*>(&linkAddress), &linkLength), 0);
    // The peer's view of the remote address is the link's local port, and that port leads to the
    // link's own descriptor.
    const int linkFd = OwnSocketOnPort(ntohs(linkAddress.sin_port));
    ASSERT_GE(linkFd, 0);
    const int sendBuffer = 4096;
    ASSERT_EQ(::setsockopt(linkFd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
    const std::vector<unsigned char> chunk = Pattern(PlainPortLink::PendingCapacityBytes);
    std::vector<unsigned char> sent;
    // Chunks of PendingCapacityBytes are sent until the link reports itself blocked. The 256 MiB
    // cap only stops the loop if blocking never comes.
    while (!link->IsWriteBlocked() && sent.size() < 256u * 1024 * 1024) {
        ASSERT_EQ(link->SendData(chunk.data(), static_cast<int>(chunk.size())),
                  static_cast<int>(chunk.size()));
        sent.insert(sent.end(), chunk.begin(), chunk.end());
    }
    ASSERT_TRUE(link->IsWriteBlocked());
    EXPECT_EQ(link->SendData(chunk.data(), 10), 0) << "nothing is taken while blocked";
    const int readyBefore = sink.readyCalls;

    // The peer reads; the link finishes the pending bytes when writable and the pump goes on sending.
    std::vector<unsigned char> received;
    // 64 more chunks beyond what blocked the link, so sending has to resume after the block
    // clears.
    const std::size_t target = sent.size() + 64 * chunk.size();
    ASSERT_TRUE(WaitFor(
        [&] {
            // A slow reader, so the pending bytes go out in pieces.
            peer.ReadAvailable(received, 700);
            if (!link->IsWriteBlocked() && sent.size() < target) {
                EXPECT_EQ(link->SendData(chunk.data(), static_cast<int>(chunk.size())),
                          static_cast<int>(chunk.size()));
                sent.insert(sent.end(), chunk.begin(), chunk.end());
            }
            return received.size() == target && sent.size() == target;
        },
        20000));
    EXPECT_TRUE(received == sent) << "bytes arrive whole and in order";
    EXPECT_GT(sink.readyCalls, readyBefore) << "the pump hears when the blocked send is done";
    EXPECT_EQ(sink.Count(LinkEventKind::Failed), 0);
}

// The port is closed after connecting. Its bytes must be logged as dropped, and neither queued nor
// counted.
TEST_F(PlainPortLinkTest, BytesForAClosedPortAreDroppedAndLogged) {
    ASSERT_EQ(portLog.OpenDataLog("COM7"), 0);
    port.LogData = true;
    const LoopbackPeer peer = ConnectClient("127.0.0.1");
    port.VspState = VSP_CLOSED;
    ASSERT_TRUE(peer.Send("lost"));
    auto dataLog = [&] {
        std::ifstream file(portLog.DataLogPath());
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    ASSERT_TRUE(WaitFor([&] { return dataLog().find("(DROPPED)") != std::string::npos; }));
    EXPECT_TRUE(port.Side().netToPortQueue.IsEmpty());
    EXPECT_EQ(port.Side().counters.netReceived, 0u);
}

// With Telnet on, bytes are queued for the Telnet engine whether the port is closed or open.
// netReceived stays 0, and the listener hears of the connection once.
TEST_F(PlainPortLinkTest, TelnetPortQueuesItsBytesForItsEngineAlsoWhileClosed) {
    TelnetRecorder telnet;
    link->SetTelnetListener(&telnet);
    port.TelComUse = true;
    const LoopbackPeer peer = ConnectClient("127.0.0.1");
    EXPECT_EQ(telnet.connectionsStarted, 1);
    for (const int state : {VSP_CLOSED, VSP_OPENED}) {
        port.VspState = state;
        const std::string command = "\xFF\xFB\x2C";
        ASSERT_TRUE(peer.Send(command));
        ASSERT_TRUE(WaitFor([&] { return port.Side().NetToPortQueued() == 3; })) << state;
        EXPECT_EQ(Drain(port.Side().netToPortQueue),
                  std::vector<unsigned char>(command.begin(), command.end()));
    }
    EXPECT_EQ(port.Side().counters.netReceived, 0u) << "the Telnet engine counts its own port's bytes";
}

// After the link closes its own socket, the peer sees the end, but the link reports no Closed
// event for it.
TEST_F(PlainPortLinkTest, CloseSocketEndsTheConnection) {
    LoopbackPeer peer = ConnectClient("127.0.0.1");
    link->CloseSocket();
    std::vector<unsigned char> ignored;
    EXPECT_TRUE(WaitFor([&] { return !peer.ReadAvailable(ignored); }));
    EXPECT_EQ(sink.Count(LinkEventKind::Closed), 0) << "our own close is no peer close";
}

} // namespace

// A peer name is looked up off the event loop: the link is connecting meanwhile, a close gives the lookup
// up so that its late answer opens nothing, and the next opening asks again.
TEST_F(PlainPortLinkTest, CloseGivesUpALookupInFlight) {
    // Name lookups for stalled.test wait until Answer is called, which lets the test close the
    // link in the middle of one.
    StalledNameServer names("stalled.test");
    const LoopbackPeer listener = LoopbackPeer::Bound("127.0.0.1", SOCK_STREAM);
    port.VspMode = PortMode::TcpClient;
    port.PeerName = "stalled.test";
    port.PeerPort = listener.LocalPort();
    ASSERT_TRUE(link->CreateSocket());
    EXPECT_EQ(port.SockState, VSP_SOCKET_CONNECTING);
    ASSERT_TRUE(WaitFor([&] { return names.Asked() == 1; }));
    EXPECT_TRUE(link->IsResolving());

    link->CloseSocket();
    EXPECT_FALSE(link->IsResolving());
    names.Answer("127.0.0.1");
    // The wait must run the full 1.5 seconds without a connection, showing the late answer opened
    // nothing.
    EXPECT_FALSE(WaitFor([&] { return listener.Accept().IsOpen(); }, 1500));
    EXPECT_TRUE(sink.messages.empty());

    ASSERT_TRUE(link->CreateSocket());
    EXPECT_TRUE(WaitFor([&] { return sink.Count(LinkEventKind::Connected) == 1; }));
    EXPECT_TRUE(WaitFor([&] { return listener.Accept().IsOpen(); }));
    // The second opening asked the name server again, rather than reusing the answer that came
    // after the close.
    EXPECT_EQ(names.Asked(), 2);
}

// A UDP peer whose name stops resolving keeps its last good address when the link opens again.
TEST_F(PlainPortLinkTest, UdpKeepsItsLastGoodPeerWhenTheNameStopsResolving) {
    // The name answers once and then fails with EAI_AGAIN, yet reopening still opens UDP and sends
    // to the first address. In the test above, a changed name that does not resolve fails instead.
    StalledNameServer names("peer.test");
    const LoopbackPeer peer = LoopbackPeer::Bound("127.0.0.1", SOCK_DGRAM);
    MakeUdpPortFor(peer, "peer.test");
    names.Answer("127.0.0.1");
    ASSERT_TRUE(link->CreateSocket());
    ASSERT_TRUE(WaitFor([&] { return port.SockState == VSP_SOCKET_UDP_OPEN; }));

    names.Fail(EAI_AGAIN);
    link->CloseSocket();
    // The test puts the state back to not connected itself before reopening.
    port.SockState.Enter(LinkState::NotConnected);
    ASSERT_TRUE(link->CreateSocket());
    ASSERT_TRUE(WaitFor([&] { return port.SockState == VSP_SOCKET_UDP_OPEN; }));
    EXPECT_EQ(names.Asked(), 2);
    const std::vector<unsigned char> datagram = {7, 8, 9};
    ASSERT_EQ(link->SendData(datagram.data(), 3), 3);
    std::vector<unsigned char> got;
    EXPECT_TRUE(WaitFor([&] { return !(got = peer.ReceiveDatagram()).empty(); }));
    EXPECT_EQ(got, datagram);
    EXPECT_EQ(sink.Count(LinkEventKind::Failed), 0);
}
