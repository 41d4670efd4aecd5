// SPDX-License-Identifier: GPL-3.0-or-later
// The Telnet engine as the data pump drives it, on a real loopback connection whose peer reads only when
// the input says so. The input is a script of steps: what the peer sends (storms of one request among
// them), what the application writes, whether it holds the port and holds back the peer's bytes, how
// much the peer reads, and new connections. After every step the pump runs until nothing moves, and the
// port's queues must stay within their bounds however little the peer reads.

#include "CDataPump.h"
#include "CEngineContext.h"
#include "CLinkEventSink.h"
#include "CRegistryDatabase.h"
#include "CRegistryStore.h"
#include "CTelComPort.h"
#include "CVSPDataEx.h"
#include "CVSPLog.h"
#include "EngineFixture.h"
#include "LoopbackKit.h"
#include "PlainPortLink.h"
#include "PortDeviceDouble.h"
#include "TemporaryDirectory.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <string>

namespace {

// What the link's system send buffer is cut to, so that a peer that stops reading blocks the link after a
// few KiB instead of the megabytes the system would otherwise take.
constexpr int LinkSendBufferBytes = 4096;
constexpr int PeerReceiveBufferBytes = 2048;
// Rounds of the event loop and the pump without a byte moved before a step counts as settled.
constexpr int SettledRounds = 3;
constexpr int MaxPumpRounds = 20000;
// The most the outbound queue may hold: the answer limit and the largest single answer on top.
constexpr std::size_t OutboundLimitBytes = CTelComPort::AnswerQueueLimitBytes + 64;
constexpr std::size_t InboundLimitBytes = PlainPortLink::ReceivePauseBytes + PlainPortLink::TcpReadBytes;

// A link that closed or failed stays down until the script connects again.
class LinkReports : public CLinkEventSink {
public:
    CVSPDataEx* port = nullptr;

    void OnLinkEvent(const LinkEvent& event) override {
        if (port && (event.kind == LinkEventKind::Closed || event.kind == LinkEventKind::Failed))
            port->EnterSockState(LinkState::NotConnected);
    }
    void OnLinkState(int, LinkState state) override {
        if (port)
            port->EnterSockState(state);
    }
    void OnNewClient(int) override {}
};

// Everything that outlives one input: the engine's context and pump, and the peer's listener.
struct World {
    World() {
        ::setsockopt(listener.Fd(), SOL_SOCKET, SO_RCVBUF, &PeerReceiveBufferBytes,
                     sizeof PeerReceiveBufferBytes);
    }

    TemporaryDirectory folder;
    CRegistryDatabase database{(folder.Path() / "registry.db").string()};
    CRegistryStore store{database};
    CVSPLog programLog{folder.Path()};
    RecordingNotifier notifier;
    CEngineContext context{store, programLog, notifier};
    CDataPump pump{context};
    LinkReports reports;
    Descriptor listener = ListenOn();
    // Steps after which the outbound queue was at the answer limit: the peer's requests were waiting.
    unsigned long long stepsAtAnswerLimit = 0;
};

World* world = nullptr;

void Fail(const char* what, std::size_t value) {
    std::fprintf(stderr, "%s: %zu\n", what, value);
    __builtin_trap();
}

// Runs the event loop and the pump until a few rounds in a row move nothing.
void Settle() {
    int idle = 0;
    for (int round = 0; idle < SettledRounds && round < MaxPumpRounds; ++round) {
        QCoreApplication::processEvents();
        idle = world->pump.PumpTick() == 0 ? idle + 1 : 0;
    }
}

int RemotePortOf(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return PortOf(address);
}

// The link's own socket is the one whose local port the peer sees as the remote one.
void ShrinkLinkSendBuffer(const Descriptor& peer) {
    const int linkPort = RemotePortOf(peer.Fd());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (fd != peer.Fd() && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.ss_family == AF_INET && PortOf(address) == linkPort)
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &LinkSendBufferBytes, sizeof LinkSendBufferBytes);
    }
}

// Reads the input front to back; past its end every byte reads as 0.
class Script {
public:
    Script(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_at >= m_size; }
    uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::string Take(std::size_t count) {
        const std::size_t taken = std::min(count, m_size - std::min(m_at, m_size));
        std::string bytes(reinterpret_cast<const char*>(m_data + m_at), taken);
        m_at += taken;
        return bytes;
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// One Telnet port of the pump, a TCP client of the peer, for one input.
class Session {
public:
    Session() {
        auto record = std::make_unique<CVSPDataEx>(world->programLog);
        m_id = world->context.Table().AllocateId();
        record->VspId = m_id;
        record->PortName = "COM3";
        record->TelComUse = 1;
        record->VspMode = PortMode::TcpClient;
        record->PeerName = "127.0.0.1";
        record->PeerPort = LocalPortOf(world->listener.Fd());
        auto device = std::make_unique<PortDeviceDouble>();
        device->opened = false;
        m_application = device.get();
        record->SetDevice(std::move(device));
        m_port = record.get();
        world->reports.port = m_port;
        m_port->SetMessageSinks(&world->reports, nullptr);
        world->context.Table().Register(std::move(record));
        world->context.Rows().AppendRow(m_id, "COM3", "", false);
    }
    ~Session() {
        m_peer.Close();
        m_port->PlainSocket().CloseSocket();
        world->reports.port = nullptr;
        world->context.Rows().RemoveRowOf(m_id);
        world->context.Table().Unregister(m_id);
        world->context.Table().ReleaseId(m_id);
    }

    // Ends the connection there is, if any, and connects again; false when the peer did not come.
    bool Connect() {
        m_peer.Close();
        m_port->PlainSocket().CloseSocket();
        m_port->EnterSockState(LinkState::NotConnected);
        if (!m_port->PlainSocket().CreateSocket())
            return false;
        m_peer = AcceptFrom(world->listener);
        for (int round = 0; m_port->SockState() != VSP_SOCKET_CONNECTED && round < MaxPumpRounds; ++round)
            QCoreApplication::processEvents();
        if (!m_peer.IsOpen() || m_port->SockState() != VSP_SOCKET_CONNECTED)
            return false;
        ShrinkLinkSendBuffer(m_peer);
        return true;
    }

    void Run(Script& script) {
        while (!script.Done()) {
            RunStep(script);
            Settle();
            CheckBounds();
        }
    }

private:
    enum class Step {
        PeerSends,
        PeerStorms,
        ApplicationWrites,
        ApplicationOpensOrCloses,
        FlowHoldChanges,
        PeerReads,
        NewConnection,
        Count,
    };

    void RunStep(Script& script) {
        switch (static_cast<Step>(script.Next() % static_cast<int>(Step::Count))) {
        case Step::PeerSends:
            PeerWrite(script.Take(script.Next()), 1);
            return;
        case Step::PeerStorms: {
            const std::size_t repeats = (std::size_t{script.Next()} + 1) * 256;
            PeerWrite(script.Take(3), repeats);
            return;
        }
        case Step::ApplicationWrites: {
            const std::string bytes = script.Take(script.Next());
            for (int copy = 0; copy < 64; ++copy)
                m_application->unread += bytes;
            return;
        }
        case Step::ApplicationOpensOrCloses:
            m_application->opened = !m_application->opened;
            m_port->SetVspState(m_application->opened ? VSP_OPENED : VSP_CLOSED);
            return;
        case Step::FlowHoldChanges:
            m_application->flow.dtrInput = true;
            m_application->dtr = !m_application->dtr;
            return;
        case Step::PeerReads: {
            char buffer[4096];
            for (int reads = script.Next() % 16 + 1;
                 reads > 0 && ::read(m_peer.Fd(), buffer, sizeof buffer) > 0; --reads) {
            }
            return;
        }
        case Step::NewConnection:
            Connect();
            return;
        case Step::Count:
            return;
        }
    }

    // The peer sends `bytes` `repeats` times, as far as the program reads them.
    void PeerWrite(const std::string& bytes, std::size_t repeats) {
        if (bytes.empty() || !m_peer.IsOpen())
            return;
        const std::size_t total = bytes.size() * repeats;
        // Whole repetitions, so that writing it round and round sends the same stream.
        std::string block;
        for (std::size_t i = 0; i < repeats && block.size() < 65536; ++i)
            block += bytes;
        std::size_t written = 0;
        int stalls = 0;
        while (written < total && stalls < 2) {
            const std::size_t offset = written % block.size();
            const ssize_t n = ::write(m_peer.Fd(), block.data() + offset, block.size() - offset);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                stalls = 0;
                continue;
            }
            // The program reads no more until the pump has moved bytes, or at all while it holds back.
            Settle();
            ++stalls;
        }
    }

    void CheckBounds() {
        const std::size_t outbound = m_port->Side().portToNetQueue.TotalBytes();
        if (outbound > OutboundLimitBytes)
            Fail("outbound queue past its bound", outbound);
        const std::size_t inbound = m_port->Side().netToPortQueue.TotalBytes();
        if (inbound > InboundLimitBytes)
            Fail("inbound queue past its bound", inbound);
        if (outbound >= CTelComPort::AnswerQueueLimitBytes)
            ++world->stepsAtAnswerLimit;
    }

    int m_id = -1;
    CVSPDataEx* m_port = nullptr;
    PortDeviceDouble* m_application = nullptr;
    Descriptor m_peer;
};

void TellFigures() {
    std::fprintf(stderr, "steps that left the outbound queue at the answer limit: %llu\n",
                 world->stepsAtAnswerLimit);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    static World theWorld;
    world = &theWorld;
    std::atexit(TellFigures);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Session session;
    if (!session.Connect())
        Fail("the loopback peer did not connect", 0);
    Script script(data, size);
    session.Run(script);
    return 0;
}
