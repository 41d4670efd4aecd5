// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLinkEventSink.h"
#include "CLinkState.h"
#include "CSilentPeerWatch.h"
#include "LinkEvent.h"

#include <QTimer>

#include <cstdint>
#include <unordered_map>

class CDataPump;
class CEngineContext;
class CLinkStatistics;
class CSerialEventRouter;
class CVSPDataEx;

// Keeps each port's link in the state its settings ask for: follows what the links report, reconnects
// lost links on every supervision pass and cuts TLS handshakes that take too long. Each link event is
// counted for the metrics and has the data pump look at the port again.
class CLinkSupervisor : public CLinkEventSink {
public:
    // A TLS handshake running longer than this is restarted.
    static constexpr unsigned HandshakeLimitMs = 10000;

    CLinkSupervisor(CEngineContext& context, CSerialEventRouter& router, CLinkStatistics& statistics,
                    CDataPump& pump);

    // Another handshake limit, for tests that would otherwise wait the full limit.
    void SetHandshakeLimit(unsigned limitMs) { m_handshakeLimitMs = limitMs; }
    // Another limit for a Telnet COM port peer's first negotiation, for the same tests.
    void SetSilenceLimit(int limitMs) { m_silentPeers.SetLimit(limitMs); }

    // One pass over every row in display order.
    void SupervisionTick();

    // Dispatches a link's event; ids that name no port and events of an older connection are ignored.
    void OnLinkEvent(const LinkEvent& event) override;
    // A link's sockets reached a state; ids that name no port are ignored.
    void OnLinkState(int vspId, LinkState state) override;
    // A server port took a new client: nothing written before it came may reach it.
    void OnNewClient(int vspId) override;
    // The user stopped or modified the port while a connect is pending: a notice waits for that connect to
    // end. Its own news ends the notice, and so does the news of any newer connection of the port, since
    // that connect was then given up.
    void ShowCloseNotice(CVSPDataEx& port);
    // The connect that the notice waits for has ended, or was given up: the notice goes.
    void EndCloseNotice(CVSPDataEx& port);

private:
    void Dispatch(const LinkEvent& event);
    void OnLinkAccepted(CVSPDataEx& port);
    void OnLinkClosed(CVSPDataEx& port);
    // A plain client's connect or a TLS handshake finished.
    void OnLinkConnected(CVSPDataEx& port);
    void OnLinkFailed(CVSPDataEx& port, int error);
    void OnTlsStarted(CVSPDataEx& port);
    // A client's connect or a server's accept has come up: both go on alike from here.
    void EnterConnected(CVSPDataEx& port);
    void Supervise(CVSPDataEx& port);
    // True while the port's TLS handshake has started and neither finished nor been given up.
    static bool HandshakeRunning(CVSPDataEx& port);
    // Makes the deadline timer fire just after the limit of a handshake begun at startTick, unless it
    // already fires earlier.
    void ArmHandshakeDeadline(uint32_t startTick);
    void OnHandshakeDeadline();
    void SuperviseTlsClient(CVSPDataEx& port);
    void SuperviseTlsServer(CVSPDataEx& port);
    void SupervisePlain(CVSPDataEx& port);
    void HandshakeTimeout(CVSPDataEx& port);
    bool HandshakeTooLong(const CVSPDataEx& port) const;
    // A client or UDP link that failed while no batch job runs: retried like a lost one.
    bool FailedOutsideBatch(const CVSPDataEx& port) const;
    // True when the connection that an event told up has ended before the event was handled.
    static bool Ended(const CVSPDataEx& port);
    // The connect a pending notice waits for has been replaced by another connection of the port.
    bool CloseNoticeOutlived(const CVSPDataEx& port) const;
    // A connect that succeeded after the user stopped or modified the port is closed, the waiting notice
    // ends, and a modified port starts again with its new settings; false when the connect was wanted.
    bool EndUnwantedConnect(CVSPDataEx& port);
    // What goes with a connection that ended: the bytes written during its handshake, and what was
    // queued for a server's client or written beyond the queue for a client's peer.
    static void LetConnectionGo(CVSPDataEx& port);
    // A server's client left, by closing or by failing.
    static void ForgetLeftClient(CVSPDataEx& port);
    // Drops what the application wrote that the port has not read yet, noting the count in the data log.
    static void DropUnreadDeviceBytes(CVSPDataEx& port, const char* logFormat);
    // A client port's link went down: what the device holds beyond the queue is not kept for the peer.
    static void DropBeyondQueue(CVSPDataEx& port);
    static void KeepQueueForSamePeer(CVSPDataEx& port);
    // Takes the link down and opens it again when it may start, without logging an attempt; the row shows
    // where that ended.
    void Restart(CVSPDataEx& port);

    CEngineContext& m_context;
    CSerialEventRouter& m_router;
    CLinkStatistics& m_statistics;
    CDataPump& m_pump;
    // The supervision pass comes every 5 s and its timer may drift, so a handshake could run well past
    // 15 s before a pass noticed it; this timer ends each one just after its limit.
    QTimer m_handshakeDeadline;
    CSilentPeerWatch m_silentPeers;
    unsigned m_handshakeLimitMs = HandshakeLimitMs;
    // Per port id, the connection a pending close notice waits for.
    std::unordered_map<int, std::uint32_t> m_closeNoticeConnections;
};
