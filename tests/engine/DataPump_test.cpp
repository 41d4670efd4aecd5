// SPDX-License-Identifier: GPL-3.0-or-later
#include "CDataPump.h"
#include "EngineFixture.h"
#include "PlainPortLink.h"

#include <algorithm>
#include <array>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <vector>

// Bulk data through busy ports whose applications and peers first hold back, so every queue, link and
// device on the way fills up and has to wake the pump again when it drains.

namespace {

constexpr std::size_t InboundBytes = 1024 * 1024;
// More than the system buffers a link with a stalled peer, so the port's link refuses bytes.
constexpr std::size_t OutboundBytes = 8 * 1024 * 1024;
constexpr int PeerReceiveBuffer = 4096;

std::string Pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed + i / 251) & 0xFF);
    return bytes;
}

// One direction of a transfer: written to `from` as fast as it takes bytes, read from `to` when asked.
struct Flow {
    const Descriptor& from;
    const Descriptor& to;
    std::string payload;
    std::size_t written = 0;
    std::string received;

    void Write() {
        while (written < payload.size()) {
            const ssize_t n = ::write(from.Fd(), payload.data() + written,
                                      std::min<std::size_t>(65536, payload.size() - written));
            if (n <= 0)
                return;
            written += static_cast<std::size_t>(n);
        }
    }
    void Read() { to.ReadAvailable(received); }
    bool Done() const { return received.size() >= payload.size(); }
};

struct BusyPort {
    Descriptor listener;
    Descriptor peer;
    Descriptor application;
    CVSPDataEx* port = nullptr;
};

} // namespace

TEST_F(EngineTest, BulkDataOfTwoBusyPortsArrivesWholeAfterBothEndsHeldBack) {
    MakeEngine();
    std::array<BusyPort, 2> ports;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        BusyPort& side = ports[i];
        side.listener = ListenOn();
        ASSERT_EQ(::setsockopt(side.listener.Fd(), SOL_SOCKET, SO_RCVBUF, &PeerReceiveBuffer,
                               sizeof PeerReceiveBuffer),
                  0);
        const std::string name = "COM" + std::to_string(3 + i);
        side.port = Create(ClientSettings(name, LocalPortOf(side.listener.Fd())));
        ASSERT_NE(side.port, nullptr);
        side.peer = AcceptFrom(side.listener);
        ASSERT_TRUE(side.peer.IsOpen());
        ASSERT_TRUE(WaitForSockState(*side.port, VSP_SOCKET_CONNECTED));
        side.application = OpenSerial(LinkPath(name));
        ASSERT_TRUE(side.application.IsOpen());
        ASSERT_TRUE(WaitForOpened(*side.port));
    }
    std::vector<Flow> flows;
    for (unsigned i = 0; i < ports.size(); ++i) {
        flows.push_back({ports[i].application, ports[i].peer, Pattern(OutboundBytes, 2 * i), 0, {}});
        flows.push_back({ports[i].peer, ports[i].application, Pattern(InboundBytes, 2 * i + 1), 0, {}});
    }

    // Nobody reads until both queues of both ports are at their limits.
    const bool heldBack = WaitFor(
        [&] {
            for (Flow& flow : flows)
                flow.Write();
            return std::all_of(ports.begin(), ports.end(), [](const BusyPort& side) {
                return side.port->Side().portToNetQueue.TotalBytes() >= CDataPump::OutboundThreshold &&
                       side.port->Side().NetToPortQueued() > PlainPortLink::ReceivePauseBytes;
            });
        },
        20000);
    EXPECT_TRUE(heldBack) << ports[0].port->Side().PortToNetQueued() << " "
                          << ports[0].port->Side().NetToPortQueued() << " "
                          << ports[1].port->Side().PortToNetQueued() << " "
                          << ports[1].port->Side().NetToPortQueued() << " " << flows[0].written << " "
                          << flows[1].written;
    // Held back, each queue stays within its bound however much more both ends offer.
    for (int round = 0; round < 20; ++round) {
        for (Flow& flow : flows)
            flow.Write();
        WaitFor([] { return false; }, 10);
        for (const BusyPort& side : ports) {
            EXPECT_LT(side.port->Side().portToNetQueue.TotalBytes(),
                      CDataPump::OutboundThreshold + CDataPump::StreamReadSize);
            EXPECT_LE(side.port->Side().NetToPortQueued(),
                      PlainPortLink::ReceivePauseBytes + PlainPortLink::TcpReadBytes);
        }
    }

    EXPECT_TRUE(WaitFor(
        [&] {
            for (Flow& flow : flows) {
                flow.Write();
                flow.Read();
            }
            return std::all_of(flows.begin(), flows.end(), [](const Flow& flow) { return flow.Done(); });
        },
        60000));
    for (const Flow& flow : flows)
        EXPECT_TRUE(flow.received == flow.payload) << flow.received.size() << " of " << flow.payload.size();
    // Links and devices that were held back report new bytes again by themselves, well before the next
    // supervision pass would look.
    for (const BusyPort& side : ports) {
        ASSERT_TRUE(side.peer.Send("later"));
        EXPECT_EQ(side.application.Receive(5, 2000), "later");
        ASSERT_TRUE(side.application.Send("again"));
        EXPECT_EQ(side.peer.Receive(5, 2000), "again");
    }
    for (const BusyPort& side : ports) {
        EXPECT_EQ(side.port->Side().counters.portRead, static_cast<uint64_t>(OutboundBytes + 5));
        EXPECT_EQ(side.port->Side().counters.netSent, static_cast<uint64_t>(OutboundBytes + 5));
        EXPECT_EQ(side.port->Side().counters.netReceived, static_cast<uint64_t>(InboundBytes + 5));
        EXPECT_EQ(side.port->Side().counters.portWritten, static_cast<uint64_t>(InboundBytes + 5));
    }
}

namespace {

// The application's input flags and local modes from raw: what it asks the kernel to do with the bytes
// the port writes to it.
bool SetInputHandling(const Descriptor& application, tcflag_t iflag, tcflag_t lflag) {
    termios settings{};
    if (::tcgetattr(application.Fd(), &settings) != 0)
        return false;
    ::cfmakeraw(&settings);
    settings.c_iflag |= iflag;
    settings.c_lflag |= lflag;
    return ::tcsetattr(application.Fd(), TCSANOW, &settings) == 0;
}

} // namespace

// A TCP client port connected to its peer and opened by a raw application.
class OpenPortTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        MakeEngine();
        listener = ListenOn();
        port = CreateConnectedClient("COM3", listener, peer);
        ASSERT_NE(port, nullptr);
        application = OpenSerial(LinkPath("COM3"));
        ASSERT_TRUE(application.IsOpen());
        ASSERT_TRUE(WaitForOpened(*port));
    }

    Descriptor listener;
    Descriptor peer;
    Descriptor application;
    CVSPDataEx* port = nullptr;
};

TEST_F(OpenPortTest, ASettingsChangeBetweenTwoWritesReachesTheBytesOfTheSecond) {
    struct Step {
        const char* what;
        tcflag_t iflag;
        tcflag_t lflag;
        std::string sent;
        std::string read;
    };
    const std::vector<Step> steps = {
        {"raw", 0, 0, "a\r", "a\r"},
        {"CR read as NL", ICRNL, 0, "b\r", "b\n"},
        {"raw again", 0, 0, "c\r", "c\r"},
        {"NL read as CR", INLCR, 0, "d\n", "d\r"},
        {"canonical lines with CR read as NL", ICRNL, ICANON, "e\r", "e\n"},
        {"raw after canonical", 0, 0, "f\r", "f\r"},
    };
    // Every change is made the moment the bytes before it have arrived, and the peer sends at once.
    for (int round = 0; round < 3; ++round)
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            ASSERT_TRUE(SetInputHandling(application, step.iflag, step.lflag));
            ASSERT_TRUE(peer.Send(step.sent));
            EXPECT_EQ(application.Receive(step.read.size()), step.read);
        }
}

TEST_F(OpenPortTest, EveryByteTheApplicationWritesReachesThePeerInOrderWhateverItsWriteSizes) {
    // Around the kernel's terminal buffer and the port's read-ahead, and runs of tiny writes that arrive
    // while the port is still busy with the ones before.
    std::vector<std::size_t> sizes = {1,    2,    7,    8,    9,    100,   4094, 4095,
                                      4096, 4097, 8191, 8192, 8193, 12000, 65536};
    for (std::size_t i = 0; i < 2000; ++i)
        sizes.push_back(1 + i % 9);
    std::string sent;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string piece = Pattern(sizes[i], static_cast<unsigned>(i));
        ASSERT_TRUE(application.Send(piece));
        sent += piece;
    }
    const std::string received = peer.Receive(sent.size(), 20000);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(port->Side().counters.netSent, static_cast<uint64_t>(sent.size()));
}
