// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLinkEventSink.h"
#include "CReadinessSet.h"
#include "PortStates.h"

#include <QObject>
#include <QTimer>

#include <bitset>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

class CChunkQueue;
class CEngineContext;
class CVSPDataEx;

// Moves bytes between each port's virtual port and its network link, and between the links of bypass
// pairs. A pass runs when a port or a link reports work; while passes move bytes they follow each other
// directly for a short time before the event loop gets its turn, so a busy link pays for one wake-up per
// burst rather than per pass. A pass asked for by a port or link that became ready runs as soon as the
// ready ones have been served, in the same wake-up of the event loop. A pass that moved nothing waits for the
// next report, so an idle program costs nothing. A pass visits the ports that reported work or still hold
// bytes, in the order they became due, so one busy port among thousands of idle ones does not pay for
// looking at them all.
class CDataPump : public QObject, public CLinkReadiness {
    Q_OBJECT
public:
    // Per pass and port: the most read from the virtual port (a UDP port sends each read as one datagram,
    // so its reads keep the size its peers know), the queue fill that stops reading, and the batch size
    // that ends gathering chunks for one write or one send on a stream link. So a port's outbound queue
    // stays under OutboundThreshold + 2 * StreamReadSize (Telnet doubles 0xFF) and a device write or a
    // send takes under 2 * BatchSize.
    static constexpr int StreamReadSize = 16384;
    static constexpr int DatagramReadSize = 1024;
    static constexpr std::size_t OutboundThreshold = 16384;
    static constexpr std::size_t BatchSize = 16384;
    // Holds one batch, and the largest datagram whole.
    static constexpr std::size_t WriteBufferSize = 65536;
    // The most a stream link is given in one send.
    static constexpr std::size_t LinkSendLimit = 16384;
    // How long passes may follow each other before sockets, timers and windows are served again. Each turn
    // of the event loop polls every port's descriptors, so with many ports short bursts cost more than
    // the bytes they move.
    static constexpr std::chrono::microseconds BurstTime{2000};

    explicit CDataPump(CEngineContext& context);
    ~CDataPump() override;

    // Runs a pass over every port soon from the event loop; several requests before it runs give one pass.
    void RequestPass();
    // Runs a pass soon that visits at least this port and its bypass partner.
    void RequestPass(int vspId);
    // One pass over the ports due a visit; returns the bytes moved.
    std::size_t PumpTick();

    // A link has bytes for its virtual port or can send again.
    void OnLinkReady(int vspId) override { RequestPass(vspId); }

private:
    // One port's share of a pass; returns the bytes moved.
    std::size_t VisitPort(CVSPDataEx& port);
    // `opened`: an application has the port open.
    std::size_t DeviceToQueue(CVSPDataEx& port, bool opened);
    std::size_t WriteToDevice(CVSPDataEx& port);
    // What waits for a virtual port nobody holds open is dropped, as the bytes arriving now are: it would
    // otherwise stop the link's reading and reach the next application stale.
    std::size_t DropInbound(CVSPDataEx& port);
    struct InboundHead {
        std::size_t taken = 0;
        bool restGivenBack = false;
    };
    // Takes the head chunk of the inbound queue, through the Telnet engine on a port that uses it (otherwise
    // all of it is taken), shows `seen` the chunk and the bytes taken, and gives the rest back to the head
    // of the queue, so that every byte is read once and in order.
    template <typename Seen> InboundHead TakeInboundHead(CVSPDataEx& port, Seen&& seen);
    std::size_t SendToLink(CVSPDataEx& port);
    std::size_t ForwardBypass(CVSPDataEx& port, CVSPDataEx& partner);
    std::size_t PollLink(CVSPDataEx& port);
    // Gathers whole chunks from the head of the queue into the write buffer until the total exceeds the
    // batch size; never more than `room` bytes, so a chunk larger than the room left waits for the next
    // batch, and one larger than the whole room is taken in parts. `oneChunk` takes the head chunk alone
    // (a datagram is never joined to another). Returns the total.
    std::size_t GatherBatch(CChunkQueue& queue, std::size_t room, bool oneChunk = false);
    // Puts the part of the gathered batch that was not taken back at the head of the queue.
    void ReturnUnused(CChunkQueue& queue, std::size_t total, std::size_t used);
    void RunPass();
    // A pass asked for by the handlers of a readiness turn runs at the end of that turn; one asked for
    // anywhere else, on the next turn of the event loop.
    void SchedulePass();
    void RunRequestedPass();
    void MarkDue(int vspId);

    CEngineContext& m_context;
    // Ports to visit in the next pass: their ids in the order they became due, and a bit per id
    // for each that is listed; the next pass visits all when m_allDue is set.
    std::vector<int> m_dueIds;
    std::bitset<VspIdCount> m_due;
    bool m_allDue = true;
    // The list of the last pass, kept for its room.
    std::vector<int> m_spareIds;
    QTimer m_passTimer;
    bool m_passAtTurnEnd = false;
    const std::shared_ptr<CReadinessSet> m_readiness = CReadinessSet::ForThisThread();
    std::vector<unsigned char> m_writeBuffer;
    unsigned char m_readBuffer[StreamReadSize];
};
