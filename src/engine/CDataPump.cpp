// SPDX-License-Identifier: GPL-3.0-or-later
#include "CDataPump.h"

#include "CEngineContext.h"
#include "CPortLink.h"
#include "CTelComPort.h"
#include "CVSPDataEx.h"
#include "PortDevice.h"
#include "ReceiveFlow.h"
#include "TelnetProtocol.h"

#include <cstring>
#include <utility>

// The outbound queue is refused only once it reaches OutboundThreshold, so it can stand just below
// that plus one read, which Telnet escaping may double to 2 * StreamReadSize bytes; the assert
// keeps that worst case within the answer queue's limit.
static_assert(CDataPump::OutboundThreshold + 2 * CDataPump::StreamReadSize <=
                  CTelComPort::AnswerQueueLimitBytes,
              "the application's bytes alone must never hold back the Telnet peer's negotiation");

CDataPump::CDataPump(CEngineContext& context) : m_context(context), m_writeBuffer(WriteBufferSize) {
    m_passTimer.setSingleShot(true);
    m_passTimer.setInterval(0);
    connect(&m_passTimer, &QTimer::timeout, this, &CDataPump::RunPass);
    // A pass requested inside a readiness turn is deferred to the turn's end, where
    // RunRequestedPass picks it up.
    m_readiness->SetTurnEnd(this, [this] { RunRequestedPass(); });
}

CDataPump::~CDataPump() {
    // The turn-end callback captures this, so it is removed before the pump goes away.
    m_readiness->ClearTurnEnd(this);
}

void CDataPump::RunRequestedPass() {
    // Reading and clearing the request in one step means a turn end with nothing requested costs
    // nothing.
    if (!std::exchange(m_passAtTurnEnd, false))
        return;
    // The pass runs now, so a timer started before the turn would only repeat it.
    m_passTimer.stop();
    RunPass();
}

void CDataPump::SchedulePass() {
    // Inside a turn the pass waits for the turn's end and so sees everything the turn reported;
    // outside one, the zero-interval timer folds repeated requests into one pass.
    if (m_readiness->InTurn())
        m_passAtTurnEnd = true;
    else if (!m_passTimer.isActive())
        m_passTimer.start();
}

void CDataPump::RequestPass() {
    // The due list for all ports is built at the next tick, from the rows in their order.
    m_allDue = true;
    SchedulePass();
}

void CDataPump::RequestPass(int vspId) {
    MarkDue(vspId);
    // A partner forwards into this port's link, so room there is work for it too.
    if (const CVSPDataEx* port = m_context.Find(vspId))
        if (const CVSPDataEx* partner = port->BypassPeer())
            MarkDue(partner->VspId);
    SchedulePass();
}

void CDataPump::MarkDue(int vspId) {
    // Ids outside FirstVspId..LastVspId have no bit in m_due and are never marked.
    if (vspId < FirstVspId || vspId > LastVspId)
        return;
    const std::size_t bit = static_cast<std::size_t>(vspId - FirstVspId);
    // The bit keeps m_dueIds free of duplicates: a port marked twice before a tick is visited
    // once.
    if (m_due.test(bit))
        return;
    m_due.set(bit);
    m_dueIds.push_back(vspId);
}

void CDataPump::RunPass() {
    const auto end = std::chrono::steady_clock::now() + BurstTime;
    do {
        // A tick that moved nothing ends the pass without rescheduling; ports still marked due are
        // visited with the next requested pass.
        if (PumpTick() == 0)
            return;
    } while (std::chrono::steady_clock::now() < end);
    // The ports still busy are marked due; the others wait for their own reports.
    SchedulePass();
}

std::size_t CDataPump::PumpTick() {
    if (std::exchange(m_allDue, false))
        for (const int id : m_context.Rows().VspIdsInOrder())
            MarkDue(id);
    // Only the ports due are looked at, so a pass costs the same beside any number of idle ports. A port
    // marked again during the tick, after its visit, waits for the next one.
    // A local list: a visit may run the event loop, and with it another pass.
    std::vector<int> visiting = std::exchange(m_dueIds, std::move(m_spareIds));
    // The new due list starts empty; ports marked during the visits below land in it for the next
    // tick.
    m_dueIds.clear();
    std::size_t moved = 0;
    for (const int id : visiting) {
        // The bit is cleared before the visit so that the visit itself, or what it triggers, can
        // mark the port again.
        m_due.reset(static_cast<std::size_t>(id - FirstVspId));
        CVSPDataEx* port = m_context.Find(id);
        // A port gone since it was marked, or without a device, simply drops out of the due list.
        if (!port || !port->HasDevice())
            continue;
        const std::size_t movedHere = VisitPort(*port);
        // A port that moved bytes or still holds some is visited again; any other waits for a report.
        if (movedHere > 0 || !port->Side().portToNetQueue.IsEmpty() || !port->Side().netToPortQueue.IsEmpty())
            MarkDue(id);
        moved += movedHere;
    }
    visiting.clear();
    // Swapping with the emptied list reuses its capacity, so ticks stop allocating once both lists
    // have grown.
    m_spareIds = std::move(visiting);
    return moved;
}

std::size_t CDataPump::VisitPort(CVSPDataEx& port) {
    std::size_t moved = 0;
    // Asked once per visit and used for both directions.
    const bool opened = port.Device()->IsOpened();
    moved += DeviceToQueue(port, opened);
    // In bypass mode the inbound queue goes to the partner's link instead; with no application
    // open, inbound bytes are discarded.
    if (!port.Bypass)
        moved += opened ? WriteToDevice(port) : DropInbound(port);
    if (IsDataFlowing(port.SockState())) {
        moved += PollLink(port);
        if (!port.Bypass)
            moved += SendToLink(port);
    }
    CVSPDataEx* partner = port.BypassPeer();
    // Forwarding pauses while a batch job runs and needs the partner's link to carry data.
    if (port.Bypass && !m_context.BatchRunning() && partner && IsDataFlowing(partner->SockState()))
        moved += ForwardBypass(port, *partner);
    return moved;
}

std::size_t CDataPump::DeviceToQueue(CVSPDataEx& port, bool opened) {
    PortDevice& device = *port.Device();
    // A closed port is still read while the device reports bytes waiting, so they are drained out
    // of it.
    if (!opened && device.GetInCount() <= 0)
        return 0;
    // Bytes written while a TLS handshake runs wait for it; with no link at all they go nowhere, also
    // while the queue is full, so that none of them waits in the device for a later connection.
    const bool linkComing = port.SockState() == VSP_SOCKET_SSL_HANDSHAKE;
    const bool kept = !port.Bypass && (IsDataFlowing(port.SockState()) || linkComing);
    // Once the kept queue reaches the threshold, bytes stay in the device until it drains; bytes
    // with nowhere to go are read regardless, since they are discarded.
    if (kept && port.Side().portToNetQueue.TotalBytes() >= OutboundThreshold)
        return 0;
    const int n =
        device.Read(m_readBuffer, port.VspMode == PortMode::Udp ? DatagramReadSize : StreamReadSize);
    if (n <= 0)
        return 0;
    const std::size_t count = static_cast<std::size_t>(n);
    // Discarded bytes count as moved, so the pass keeps draining the device, but they reach no
    // counter or tap.
    if (!kept)
        return count;
    CChunkQueue::Chunk chunk;
    if (port.TelComUse) {
        // Reserving twice the count covers every byte being doubled by escaping.
        chunk.reserve(count * 2);
        telnet::AppendEscaped(chunk, m_readBuffer, count);
    } else {
        chunk.assign(m_readBuffer, m_readBuffer + count);
    }
    port.Side().portToNetQueue.Append(std::move(chunk));
    // Counters and the tap see the application's raw bytes, not the escaped chunk.
    port.Side().counters.portRead += count;
    port.Tap().Bytes(TrafficDirection::ToNetwork, m_readBuffer, count);
    return count;
}

template <typename Seen> CDataPump::InboundHead CDataPump::TakeInboundHead(CVSPDataEx& port, Seen&& seen) {
    // With Telnet in use the engine reports how much of the head chunk it consumed, a non-positive
    // answer counting as none; the rest goes back to the queue's head.
    CChunkQueue::Chunk chunk = port.Side().netToPortQueue.TakeHead();
    std::size_t taken = chunk.size();
    if (port.TelComUse) {
        const int processed = port.TelCom().ProcessReceived(chunk.data(), static_cast<int>(chunk.size()));
        taken = processed > 0 ? static_cast<std::size_t>(processed) : 0;
    }
    seen(chunk, taken);
    // A true restGivenBack means the engine stopped short, so callers looping over the queue must
    // stop too.
    const bool restGivenBack = taken < chunk.size();
    port.Side().netToPortQueue.GiveBack(std::move(chunk), taken);
    return {taken, restGivenBack};
}

std::size_t CDataPump::WriteToDevice(CVSPDataEx& port) {
    PortDevice& device = *port.Device();
    // While the application holds its receive flow, inbound bytes stay queued.
    if (ReceiveFlowHeld(device))
        return 0;
    if (port.Side().netToPortQueue.IsEmpty())
        return 0;
    // On a Telnet port the head chunk goes to the Telnet engine, and what it took is what this
    // visit moved; the whole chunk is traced once any of it was taken.
    if (port.TelComUse) {
        const InboundHead head =
            TakeInboundHead(port, [&](const CChunkQueue::Chunk& chunk, std::size_t used) {
                if (used > 0)
                    port.Trace().Dump(chunk.data(), chunk.size(), CVSPLog::TcpToVsp);
            });
        return head.taken;
    }
    const std::size_t total = GatherBatch(port.Side().netToPortQueue, WriteBufferSize);
    // Example: 300 bytes gathered and 120 written leaves the last 180 to go back to the queue's
    // head as one chunk, keeping their order.
    const int written = device.Write(m_writeBuffer.data(), static_cast<int>(total));
    // A failed or negative write counts as zero, so everything gathered returns.
    const std::size_t used = written > 0 ? static_cast<std::size_t>(written) : 0;
    if (used > 0) {
        port.Trace().Dump(m_writeBuffer.data(), used, CVSPLog::TcpToVsp);
        port.Side().counters.portWritten += used;
        port.Tap().Bytes(TrafficDirection::ToApplication, m_writeBuffer.data(), used);
    }
    ReturnUnused(port.Side().netToPortQueue, total, used);
    return used;
}

std::size_t CDataPump::DropInbound(CVSPDataEx& port) {
    std::size_t dropped = 0;
    while (!port.Side().netToPortQueue.IsEmpty()) {
        // The Telnet engine still hears the peer's commands. What it cannot take yet (its answers have no
        // room) waits at the head of the queue.
        const InboundHead head =
            TakeInboundHead(port, [&](const CChunkQueue::Chunk& chunk, std::size_t used) {
                // Only the part the engine took is traced as dropped; the part given back stays
                // queued.
                port.Trace().Dropped(chunk.data(), used);
                if (port.TelComUse)
                    port.Trace().Text("[TELCOM] PROCESSED BYTES[%zu]\r\n", used);
            });
        dropped += head.taken;
        if (head.restGivenBack)
            break;
    }
    return dropped;
}

std::size_t CDataPump::SendToLink(CVSPDataEx& port) {
    // With either link blocked for writing, the queue stays untouched until a later visit.
    if (port.Link().IsWriteBlocked() || port.PlainLink().IsWriteBlocked())
        return 0;
    if (port.Side().portToNetQueue.IsEmpty())
        return 0;
    const bool datagrams = port.VspMode == PortMode::Udp;
    // Datagrams go one chunk per send with the whole buffer as room; streams batch several chunks
    // up to LinkSendLimit.
    const std::size_t total =
        GatherBatch(port.Side().portToNetQueue, datagrams ? WriteBufferSize : LinkSendLimit, datagrams);
    const int sent = port.Link().SendData(m_writeBuffer.data(), static_cast<int>(total));
    const std::size_t used = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    if (used > 0)
        port.Trace().Dump(m_writeBuffer.data(), used, CVSPLog::VspToTcp);
    // A failed send adds nothing here, and every unsent byte returns to the front.
    port.Side().counters.netSent += used;
    ReturnUnused(port.Side().portToNetQueue, total, used);
    return used;
}

std::size_t CDataPump::ForwardBypass(CVSPDataEx& port, CVSPDataEx& partner) {
    if (partner.Link().IsWriteBlocked() || partner.PlainLink().IsWriteBlocked())
        return 0;
    if (port.Side().netToPortQueue.IsEmpty())
        return 0;
    // Datagrams cross a bypass one by one, whichever side is UDP.
    const bool datagrams = port.VspMode == PortMode::Udp || partner.VspMode == PortMode::Udp;
    const std::size_t total =
        GatherBatch(port.Side().netToPortQueue, datagrams ? WriteBufferSize : LinkSendLimit, datagrams);
    const int sent = partner.Link().SendData(m_writeBuffer.data(), static_cast<int>(total));
    const std::size_t used = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    if (used > 0) {
        // Bytes the partner's link took also go to this port's device while its application has
        // the port open.
        if (port.VspState() == VSP_OPENED)
            port.Device()->Write(m_writeBuffer.data(), static_cast<int>(used));
        port.Trace().Dump(m_writeBuffer.data(), used, CVSPLog::TcpToVsp);
        port.Side().counters.portWritten += used;
        port.Tap().Bytes(TrafficDirection::ToApplication, m_writeBuffer.data(), used);
    }
    ReturnUnused(port.Side().netToPortQueue, total, used);
    return used;
}

std::size_t CDataPump::PollLink(CVSPDataEx& port) {
    // Receiving only appends to the inbound queue, so the growth of its total is what this poll
    // brought in.
    const std::size_t before = port.Side().netToPortQueue.TotalBytes();
    port.Link().PollReceive();
    const std::size_t after = port.Side().netToPortQueue.TotalBytes();
    return after > before ? after - before : 0;
}

std::size_t CDataPump::GatherBatch(CChunkQueue& queue, std::size_t room, bool oneChunk) {
    std::size_t total = 0;
    // The total may pass BatchSize by at most one chunk, since the check comes before each take
    // and a chunk is only added when it fits the room.
    while (!queue.IsEmpty() && total <= BatchSize && !(oneChunk && total > 0)) {
        CChunkQueue::Chunk chunk = queue.TakeHead();
        const std::size_t left = room - total;
        // Example: room 1024 with chunks of 600 and 600 takes the first, puts the second back
        // whole and returns 600; a lone 1500-byte chunk instead gives its first 1024 bytes and
        // keeps the other 476 queued.
        if (chunk.size() > left) {
            if (total > 0) {
                queue.PushFront(std::move(chunk));
                break;
            }
            std::memcpy(m_writeBuffer.data(), chunk.data(), left);
            queue.GiveBack(std::move(chunk), left);
            return left;
        }
        std::memcpy(m_writeBuffer.data() + total, chunk.data(), chunk.size());
        total += chunk.size();
    }
    return total;
}

void CDataPump::ReturnUnused(CChunkQueue& queue, std::size_t total, std::size_t used) {
    // The unsent tail, even when it spans several gathered chunks, returns to the front as a
    // single chunk.
    if (used < total)
        queue.PushFront(CChunkQueue::Chunk(m_writeBuffer.begin() + used, m_writeBuffer.begin() + total));
}
