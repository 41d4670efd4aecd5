// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkReports.h"

#include "CLinkEventSink.h"
#include "CLinkedPort.h"

void CLinkReports::BeginConnection() {
    // Events take this counter when posted, so any event queued before the increment carries an
    // older number than the current connection.
    ++m_port.Side().linkConnection;
}

void CLinkReports::State(LinkState state) {
    if (m_sink)
        m_sink->OnLinkState(m_port.PortId(), state);
}

void CLinkReports::Event(LinkEventKind kind, int error) {
    if (m_sink)
        m_sink->PostLinkEvent({m_port.PortId(), kind, error, m_port.Side().linkConnection});
}

void CLinkReports::Closed(int error) {
    // Example: a TcpServer link reports Listening; every other mode reports NotConnected. Both
    // post a Closed event.
    EndWith(m_port.Settings().VspMode == PortMode::TcpServer ? LinkState::Listening : LinkState::NotConnected,
            LinkEventKind::Closed, error);
}

void CLinkReports::Failed(int error) {
    // With no code, neither lastSockError nor the port's state is touched; only a Failed event is
    // posted.
    if (error == 0) {
        Event(LinkEventKind::Failed);
        return;
    }
    m_port.Side().lastSockError = error;
    EndWith(LinkState::Error, LinkEventKind::Failed, error);
}

void CLinkReports::EndWith(LinkState state, LinkEventKind kind, int error) {
    if (!m_sink)
        return;
    const LinkEvent event{m_port.PortId(), kind, error, m_port.Side().linkConnection};
    m_sink->OnLinkState(m_port.PortId(), state);
    m_sink->PostLinkEvent(event);
}

void CLinkReports::Ready() {
    // Readiness is a direct call, not posted, and is skipped when no readiness sink was set.
    if (m_readiness)
        m_readiness->OnLinkReady(m_port.PortId());
}

void CLinkReports::NewClient() {
    if (m_sink)
        m_sink->OnNewClient(m_port.PortId());
}
