// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkSupervisor.h"

#include "CEngineContext.h"
#include "CNormalSocket.h"
#include "CSSLSocket.h"
#include "CSerialEventRouter.h"
#include "CUserNotifier.h"
#include "CVSPDataEx.h"
#include "CVsportax1.h"
#include "ErrorText.h"

#include <cstdint>

CLinkSupervisor::CLinkSupervisor(CEngineContext& context, CSerialEventRouter& router)
    : m_context(context), m_router(router), m_silentPeers(context) {
    m_handshakeDeadline.setSingleShot(true);
    m_handshakeDeadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_handshakeDeadline, &QTimer::timeout, &m_handshakeDeadline,
                     [this] { OnHandshakeDeadline(); });
}

void CLinkSupervisor::SupervisionTick() {
    CPortListModel& rows = m_context.Rows();
    for (int row = 0; row < rows.RowCount(); ++row)
        if (CVSPDataEx* port = m_context.AtRow(row))
            Supervise(*port);
}

void CLinkSupervisor::Supervise(CVSPDataEx& port) {
    if (port.VspState == VSP_STOP)
        return;
    if (port.SSLUse == 1) {
        if (port.VspMode == vsp_mode::TcpClient)
            SuperviseTlsClient(port);
        else if (port.VspMode == vsp_mode::TcpServer)
            SuperviseTlsServer(port);
        return;
    }
    SupervisePlain(port);
}

bool CLinkSupervisor::HandshakeRunning(CVSPDataEx& port) {
    if (port.VspState == VSP_STOP || port.SSLUse != 1 || port.SslStartTick == 0)
        return false;
    if (port.VspMode != vsp_mode::TcpClient && port.VspMode != vsp_mode::TcpServer)
        return false;
    const TlsState tls = port.SslSocket().GetSSLState();
    return tls != TlsState::Idle && tls != TlsState::Established;
}

void CLinkSupervisor::ArmHandshakeDeadline(uint32_t startTick) {
    const uint32_t elapsed = CSSLSocket::TickNow() - startTick;
    // A handshake already past its limit is ended by the pass or the deadline that is running now.
    if (elapsed > m_handshakeLimitMs)
        return;
    // One millisecond past the limit: the timeout needs more than the limit to have passed.
    const int remaining = static_cast<int>(m_handshakeLimitMs + 1 - elapsed);
    if (!m_handshakeDeadline.isActive() || m_handshakeDeadline.remainingTime() > remaining)
        m_handshakeDeadline.start(remaining);
}

void CLinkSupervisor::OnHandshakeDeadline() {
    CPortListModel& rows = m_context.Rows();
    for (int row = 0; row < rows.RowCount(); ++row) {
        CVSPDataEx* port = m_context.AtRow(row);
        if (port && HandshakeRunning(*port) && HandshakeTooLong(*port))
            HandshakeTimeout(*port);
    }
    for (int row = 0; row < rows.RowCount(); ++row) {
        CVSPDataEx* port = m_context.AtRow(row);
        if (port && HandshakeRunning(*port))
            ArmHandshakeDeadline(port->SslStartTick);
    }
}

bool CLinkSupervisor::HandshakeTooLong(const CVSPDataEx& port) const {
    return CSSLSocket::TickNow() - port.SslStartTick > m_handshakeLimitMs;
}

void CLinkSupervisor::HandshakeTimeout(CVSPDataEx& port) {
    port.PortLog().WriteSystemText("[SSL] SSL handshake timeout.\r\n");
    Restart(port);
}

void CLinkSupervisor::Restart(CVSPDataEx& port) {
    CLinkStateKeeper::Hold rows(m_context.LinkStates());
    m_context.LinkStates().TakeLinkDown(port);
    if (port.LinkMayStart())
        port.Link().CreateSocket();
}

void CLinkSupervisor::SuperviseTlsClient(CVSPDataEx& port) {
    const TlsState tls = port.SslSocket().GetSSLState();
    const bool settled = tls == TlsState::Idle || tls == TlsState::Established;
    if (!settled) {
        if (HandshakeTooLong(port))
            HandshakeTimeout(port);
        return;
    }
    if (port.SockState == VSP_SOCKET_NOT_CONNECTED || port.SockState == VSP_SOCKET_CLOSED ||
        FailedOutsideBatch(port)) {
        // A port that waits for its application has nothing to retry.
        if (!port.LinkMayStart())
            return;
        port.PortLog().WriteSystemText("[TCP] Retry to connect.\r\n");
        Restart(port);
        return;
    }
    if (port.SockState == VSP_SOCKET_CONNECTING)
        return;
    const bool established = tls == TlsState::Established && port.SockState == VSP_SOCKET_CONNECTED;
    if (HandshakeTooLong(port) && !established)
        HandshakeTimeout(port);
}

void CLinkSupervisor::SuperviseTlsServer(CVSPDataEx& port) {
    const TlsState tls = port.SslSocket().GetSSLState();
    if (tls != TlsState::Idle && tls != TlsState::Established) {
        if (HandshakeTooLong(port))
            HandshakeTimeout(port);
        return;
    }
    if (port.SockState == VSP_SOCKET_ERROR) {
        port.PortLog().WriteSystemText("[TCP] Retry to connect.\r\n");
        Restart(port);
        return;
    }
    if (tls == TlsState::Established && HandshakeTooLong(port) && port.SockState != VSP_SOCKET_CONNECTED)
        HandshakeTimeout(port);
}

bool CLinkSupervisor::FailedOutsideBatch(const CVSPDataEx& port) const {
    // A failure during a batch job is left for later; once the job has ended it is retried like any.
    return port.SockState == VSP_SOCKET_ERROR && port.VspMode != vsp_mode::TcpServer &&
           !m_context.BatchRunning();
}

void CLinkSupervisor::SupervisePlain(CVSPDataEx& port) {
    if (port.SockState == VSP_SOCKET_CLOSED || FailedOutsideBatch(port) ||
        (port.VspMode == vsp_mode::TcpServer && port.SockState == VSP_SOCKET_ERROR)) {
        port.PortLog().WriteSystemText("[TCP] Retry to connect.\r\n");
        Restart(port);
    }
}

void CLinkSupervisor::OnLinkState(int vspId, LinkState state) {
    if (CVSPDataEx* port = m_context.Find(vspId))
        m_context.LinkStates().Enter(*port, state);
}

void CLinkSupervisor::OnLinkEvent(const LinkEvent& event) {
    CVSPDataEx* port = m_context.Find(event.vspId);
    if (!port)
        return;
    switch (event.kind) {
    case LinkEventKind::Accepted:
        OnLinkAccepted(*port);
        break;
    case LinkEventKind::Closed:
        OnLinkClosed(*port);
        break;
    case LinkEventKind::Connected:
    case LinkEventKind::HandshakeDone:
        OnLinkConnected(*port, event.kind);
        break;
    case LinkEventKind::Failed:
        OnLinkFailed(*port, event.error);
        break;
    case LinkEventKind::TlsStarted:
        OnTlsStarted(*port);
        break;
    }
}

bool CLinkSupervisor::Stale(const CVSPDataEx& port) {
    // The link sets the connected state before its report; a report posted for a connection that has
    // gone since must not make the port look connected again.
    return port.SockState != VSP_SOCKET_CONNECTED;
}

bool CLinkSupervisor::EndUnwantedConnect(CVSPDataEx& port) {
    const bool stopped = port.VspState == VSP_STOP;
    if (!stopped && port.CloseNoticePending != 1)
        return false;
    m_context.Notifier().HideMessageDialog();
    port.CloseNoticePending = 0;
    port.PortLog().WriteSystemText("[TCP] Try to close.\r\n");
    m_context.LinkStates().TakeLinkDown(port, CVSPDataEx::LinksToClose::Both);
    // A modified port starts again with its new settings, once the link that reported has returned.
    if (!stopped)
        QTimer::singleShot(0, &m_handshakeDeadline, [this, vspId = port.VspId] {
            CVSPDataEx* again = m_context.Find(vspId);
            if (!again || again->VspState == VSP_STOP || again->SockState != VSP_SOCKET_NOT_CONNECTED)
                return;
            if (again->LinkMayStart())
                again->StartLink();
        });
    return true;
}

void CLinkSupervisor::OnLinkConnected(CVSPDataEx& port, LinkEventKind kind) {
    if (Stale(port) || EndUnwantedConnect(port))
        return;
    port.PortLog().WriteSystemText("A TCP/IP connection is established.\r\n");
    port.Trace().Text("Connecting TCP has succeeded.");
    // Over TLS the connection began with its handshake, where the queue was looked at.
    if (kind == LinkEventKind::Connected)
        KeepQueueForSamePeer(port);
    EnterConnected(port);
}

void CLinkSupervisor::OnLinkAccepted(CVSPDataEx& port) {
    if (Stale(port))
        return;
    // An accept has always logged the words of a connect with a space before the line end.
    port.PortLog().WriteSystemText("A TCP/IP connection is established. \r\n");
    EnterConnected(port);
}

void CLinkSupervisor::EnterConnected(CVSPDataEx& port) {
    m_silentPeers.Watch(port);
    m_router.SendPortStateToNet(port);
}

void CLinkSupervisor::OnTlsStarted(CVSPDataEx& port) {
    if (port.SockState != VSP_SOCKET_SSL_HANDSHAKE)
        return;
    if (port.VspMode == vsp_mode::TcpClient && EndUnwantedConnect(port))
        return;
    port.PortLog().WriteSystemText("A TCP/IP connection is established. Start SSL.\r\n");
    if (port.VspMode == vsp_mode::TcpClient)
        KeepQueueForSamePeer(port);
    if (port.SslStartTick != 0)
        ArmHandshakeDeadline(port.SslStartTick);
}

void CLinkSupervisor::OnLinkClosed(CVSPDataEx& port) {
    port.PortLog().WriteSystemText("A TCP/IP connection is closed. \r\n");
    port.DropHandshakeBytes();
    CLinkStateKeeper& states = m_context.LinkStates();
    if (port.VspMode == vsp_mode::TcpClient) {
        DropBeyondQueue(port);
        // The row shows the link down until the reconnect.
        states.Enter(port, LinkState::NotConnected);
        states.Enter(port, LinkState::AwaitingReconnect);
    } else if (port.VspMode == vsp_mode::TcpServer) {
        ForgetLeftClient(port);
        states.Enter(port, LinkState::Listening);
    }
}

void CLinkSupervisor::ForgetLeftClient(CVSPDataEx& port) {
    // What was queued for the client that left is not for whoever connects next.
    port.PortToNetQueue.Clear();
}

void CLinkSupervisor::OnNewClient(int vspId) {
    CVSPDataEx* port = m_context.Find(vspId);
    if (!port)
        return;
    // The new client may be another party: whatever the application wrote before it came, still queued,
    // read ahead or waiting in the device, was for an earlier client or for nobody.
    ForgetLeftClient(*port);
    DropUnreadDeviceBytes(*port, "%d bytes written before this client came are dropped.");
}

void CLinkSupervisor::DropUnreadDeviceBytes(CVSPDataEx& port, const char* logFormat) {
    if (port.Control() != nullptr)
        if (const int dropped = port.Control()->DiscardInput(); dropped > 0)
            port.Trace().Text(logFormat, dropped);
}

void CLinkSupervisor::DropBeyondQueue(CVSPDataEx& port) {
    // Only the queue waits for the next connection to the same peer; the device's unread rest is dropped
    // now, and what the application writes while the link is down is dropped as it comes. Dropping it at
    // the reconnect instead would take bytes written after the peer accepted, before that was handled.
    DropUnreadDeviceBytes(port, "%d bytes the link did not take before it went down are dropped.");
}

void CLinkSupervisor::KeepQueueForSamePeer(CVSPDataEx& port) {
    // A client port's peer is the same after a reconnect, so what its queue holds still goes to it. What
    // the device holds now was written after the link went down was handled, so after the peer took the
    // connection; what came before was dropped when the link went and while it was down.
    if (!port.PortToNetQueue.IsEmpty())
        port.Trace().Text("%zu bytes queued before this connection are sent first.",
                          port.PortToNetQueue.TotalBytes());
}

void CLinkSupervisor::OnLinkFailed(CVSPDataEx& port, int error) {
    port.DropHandshakeBytes();
    if (port.VspMode == vsp_mode::TcpServer)
        ForgetLeftClient(port);
    else if (port.VspMode == vsp_mode::TcpClient)
        DropBeyondQueue(port);
    CLinkStateKeeper& states = m_context.LinkStates();
    if (error != 0) {
        port.PortLog().WriteSystemText("%s", SystemErrorText(error).c_str());
        port.LastSockError = error;
        states.Enter(port, LinkState::Error);
        port.Trace().Text("Connecting TCP has failed[%d].", error);
    }
    if (m_context.BatchRunning())
        return;
    if (port.VspState == VSP_STOP) {
        m_context.Notifier().HideMessageDialog();
        port.CloseNoticePending = 0;
        m_context.UpdateRow(port);
    } else if (port.CloseNoticePending == 1) {
        m_context.Notifier().HideMessageDialog();
        port.CloseNoticePending = 0;
        states.Enter(port, LinkState::AwaitingReconnect);
    } else if (port.VspMode == vsp_mode::TcpClient || port.VspMode == vsp_mode::Udp) {
        states.Enter(port, LinkState::AwaitingReconnect);
    }
}
