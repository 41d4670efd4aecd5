// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkSupervisor.h"

#include "CDataPump.h"
#include "CEngineContext.h"
#include "CLinkStatistics.h"
#include "CSerialEventRouter.h"
#include "CUserNotifier.h"
#include "CVSPDataEx.h"
#include "ErrorText.h"
#include "PlainPortLink.h"
#include "PortDevice.h"
#include "TlsPortLink.h"

#include <cstdint>

CLinkSupervisor::CLinkSupervisor(CEngineContext& context, CSerialEventRouter& router,
                                 CLinkStatistics& statistics, CDataPump& pump)
    : m_context(context), m_router(router), m_statistics(statistics), m_pump(pump), m_silentPeers(context) {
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
    if (port.VspState() == VSP_STOP)
        return;
    if (port.SSLUse) {
        if (port.VspMode == PortMode::TcpClient)
            SuperviseTlsClient(port);
        else if (port.VspMode == PortMode::TcpServer)
            SuperviseTlsServer(port);
        return;
    }
    SupervisePlain(port);
}

bool CLinkSupervisor::HandshakeRunning(CVSPDataEx& port) {
    if (port.VspState() == VSP_STOP || !port.SSLUse || port.Side().sslStartTick == 0)
        return false;
    if (port.VspMode != PortMode::TcpClient && port.VspMode != PortMode::TcpServer)
        return false;
    const TlsState tls = port.SslSocket().GetSSLState();
    return tls != TlsState::Idle && tls != TlsState::Established;
}

void CLinkSupervisor::ArmHandshakeDeadline(uint32_t startTick) {
    const uint32_t elapsed = TlsPortLink::TickNow() - startTick;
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
            ArmHandshakeDeadline(port->Side().sslStartTick);
    }
}

bool CLinkSupervisor::HandshakeTooLong(const CVSPDataEx& port) const {
    return TlsPortLink::TickNow() - port.Side().sslStartTick > m_handshakeLimitMs;
}

void CLinkSupervisor::HandshakeTimeout(CVSPDataEx& port) {
    port.PortLog().WriteSystemText("[SSL] SSL handshake timeout.\r\n");
    Restart(port);
}

void CLinkSupervisor::Restart(CVSPDataEx& port) {
    // A pass may come before a failed connect of a modified port is handled: the connect that the
    // notice waits for is given up here, and the failure's handling, of that connect, is not done.
    if (port.CloseNoticeShown())
        EndCloseNotice(port);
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
    if (port.SockState() == VSP_SOCKET_NOT_CONNECTED || port.SockState() == VSP_SOCKET_CLOSED ||
        FailedOutsideBatch(port)) {
        // A port that waits for its application has nothing to retry.
        if (!port.LinkMayStart())
            return;
        port.PortLog().WriteSystemText("[TCP] Retry to connect.\r\n");
        Restart(port);
        return;
    }
    if (port.SockState() == VSP_SOCKET_CONNECTING)
        return;
    const bool established = tls == TlsState::Established && port.SockState() == VSP_SOCKET_CONNECTED;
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
    if (port.SockState() == VSP_SOCKET_ERROR) {
        port.PortLog().WriteSystemText("[TCP] Retry to connect.\r\n");
        Restart(port);
        return;
    }
    if (tls == TlsState::Established && HandshakeTooLong(port) && port.SockState() != VSP_SOCKET_CONNECTED)
        HandshakeTimeout(port);
}

bool CLinkSupervisor::FailedOutsideBatch(const CVSPDataEx& port) const {
    // A failure during a batch job is left for later; once the job has ended it is retried like any.
    return port.SockState() == VSP_SOCKET_ERROR && port.VspMode != PortMode::TcpServer &&
           !m_context.BatchRunning();
}

void CLinkSupervisor::SupervisePlain(CVSPDataEx& port) {
    if (port.SockState() == VSP_SOCKET_CLOSED || FailedOutsideBatch(port) ||
        (port.VspMode == PortMode::TcpServer && port.SockState() == VSP_SOCKET_ERROR)) {
        port.PortLog().WriteSystemText("[TCP] Retry to connect.\r\n");
        Restart(port);
    }
}

void CLinkSupervisor::OnLinkState(int vspId, LinkState state) {
    CVSPDataEx* port = m_context.Find(vspId);
    if (!port)
        return;
    const LinkState from = port->SockState().State();
    // A link reports these when its connection ended (or could not begin); a server that listens again
    // had a client.
    const bool ended =
        state == LinkState::NotConnected || state == LinkState::Error ||
        (state == LinkState::Listening && (from == LinkState::Connected || from == LinkState::TlsHandshake));
    if (ended)
        LetConnectionGo(*port);
    CLinkStateKeeper& states = m_context.LinkStates();
    states.Enter(*port, state);
    // A client's link is down only when its connection ended. It awaits the reconnect at once, so that
    // a pass that comes before the close is handled already retries it; the row shows the link down.
    if (state == LinkState::NotConnected && port->VspMode == PortMode::TcpClient)
        states.Enter(*port, LinkState::AwaitingReconnect);
    // A client's connection came up (over TLS its handshake begins): the pump may send the queue at once.
    const bool clientUp = port->VspMode == PortMode::TcpClient && from == LinkState::Connecting &&
                          (state == LinkState::Connected || state == LinkState::TlsHandshake);
    if (clientUp)
        KeepQueueForSamePeer(*port);
}

void CLinkSupervisor::LetConnectionGo(CVSPDataEx& port) {
    port.DropHandshakeBytes();
    if (port.VspMode == PortMode::TcpServer)
        ForgetLeftClient(port);
    else if (port.VspMode == PortMode::TcpClient)
        DropBeyondQueue(port);
}

void CLinkSupervisor::OnLinkEvent(const LinkEvent& event) {
    m_statistics.Count(event);
    Dispatch(event);
    m_pump.RequestPass(event.vspId);
}

void CLinkSupervisor::Dispatch(const LinkEvent& event) {
    CVSPDataEx* port = m_context.Find(event.vspId);
    // News of a connection that has been replaced or closed on purpose since would act on the next one.
    if (!port)
        return;
    if (port->CloseNoticeShown() && CloseNoticeOutlived(*port))
        EndCloseNotice(*port);
    if (event.connection != port->Side().linkConnection)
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
        OnLinkConnected(*port);
        break;
    case LinkEventKind::Failed:
        OnLinkFailed(*port, event.error);
        break;
    case LinkEventKind::TlsStarted:
        OnTlsStarted(*port);
        break;
    }
}

bool CLinkSupervisor::Ended(const CVSPDataEx& port) {
    // The link told the connected state before it posted; a connection that has ended since has its
    // close or failure handled next, and nothing may be sent on it.
    return port.SockState() != VSP_SOCKET_CONNECTED;
}

void CLinkSupervisor::ShowCloseNotice(CVSPDataEx& port) {
    port.SetCloseNoticeShown(true);
    m_closeNoticeConnections[port.VspId] = port.Side().linkConnection;
    CUserNotifier& notifier = m_context.Notifier();
    notifier.HideProgressPanel();
    notifier.ShowMessageDialog(MessageId::WaitingForConnectionEnd);
}

void CLinkSupervisor::EndCloseNotice(CVSPDataEx& port) {
    m_context.Notifier().HideMessageDialog();
    port.SetCloseNoticeShown(false);
    m_closeNoticeConnections.erase(port.VspId);
}

bool CLinkSupervisor::CloseNoticeOutlived(const CVSPDataEx& port) const {
    const auto waited = m_closeNoticeConnections.find(port.VspId);
    return waited != m_closeNoticeConnections.end() && waited->second != port.Side().linkConnection;
}

bool CLinkSupervisor::EndUnwantedConnect(CVSPDataEx& port) {
    const bool stopped = port.VspState() == VSP_STOP;
    if (!stopped && !port.CloseNoticeShown())
        return false;
    EndCloseNotice(port);
    port.PortLog().WriteSystemText("[TCP] Try to close.\r\n");
    m_context.LinkStates().TakeLinkDown(port, CVSPDataEx::LinksToClose::Both);
    // A modified port starts again with its new settings.
    if (!stopped && port.LinkMayStart())
        port.StartLink();
    return true;
}

void CLinkSupervisor::OnLinkConnected(CVSPDataEx& port) {
    if (Ended(port) || EndUnwantedConnect(port))
        return;
    port.PortLog().WriteSystemText("A TCP/IP connection is established.\r\n");
    port.Trace().Text("Connecting TCP has succeeded.");
    EnterConnected(port);
}

void CLinkSupervisor::OnLinkAccepted(CVSPDataEx& port) {
    if (Ended(port))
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
    // The handshake may have ended meanwhile; its own events follow. One that finished already (a quick
    // peer) is told as begun all the same, before its finish, and needs no deadline.
    const bool handshaking = port.SockState() == VSP_SOCKET_SSL_HANDSHAKE;
    if (!handshaking && port.SockState() != VSP_SOCKET_CONNECTED)
        return;
    if (handshaking && port.VspMode == PortMode::TcpClient && EndUnwantedConnect(port))
        return;
    port.PortLog().WriteSystemText("A TCP/IP connection is established. Start SSL.\r\n");
    if (handshaking && port.Side().sslStartTick != 0)
        ArmHandshakeDeadline(port.Side().sslStartTick);
}

void CLinkSupervisor::OnLinkClosed(CVSPDataEx& port) {
    // The connection was let go, and the port awaits the reconnect or listens, when the link told it.
    port.PortLog().WriteSystemText("A TCP/IP connection is closed. \r\n");
}

void CLinkSupervisor::ForgetLeftClient(CVSPDataEx& port) {
    // What was queued for the client that left is not for whoever connects next.
    port.Side().portToNetQueue.Clear();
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
    if (port.Device() != nullptr)
        if (const int dropped = port.Device()->DiscardInput(); dropped > 0)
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
    if (!port.Side().portToNetQueue.IsEmpty())
        port.Trace().Text("%zu bytes queued before this connection are sent first.",
                          port.Side().portToNetQueue.TotalBytes());
}

void CLinkSupervisor::OnLinkFailed(CVSPDataEx& port, int error) {
    CLinkStateKeeper& states = m_context.LinkStates();
    // The connection was let go, and the port shows the error and its code, when the link told it.
    if (error != 0) {
        port.PortLog().WriteSystemText("%s", SystemErrorText(error).c_str());
        port.Trace().Text("Connecting TCP has failed[%d].", error);
    }
    if (m_context.BatchRunning())
        return;
    if (port.VspState() == VSP_STOP) {
        EndCloseNotice(port);
        m_context.UpdateRow(port);
    } else if (port.CloseNoticeShown()) {
        EndCloseNotice(port);
        states.Enter(port, LinkState::AwaitingReconnect);
    } else if (port.VspMode == PortMode::TcpClient || port.VspMode == PortMode::Udp) {
        states.Enter(port, LinkState::AwaitingReconnect);
    }
}
