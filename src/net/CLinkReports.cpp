// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkReports.h"

#include "CLinkEventSink.h"
#include "CVSPDataBasic.h"

void CLinkReports::BeginConnection() {
    ++m_port.LinkConnection;
}

void CLinkReports::State(LinkState state) {
    if (m_sink)
        m_sink->OnLinkState(m_port.VspId, state);
}

void CLinkReports::Event(LinkEventKind kind, int error) {
    if (m_sink)
        m_sink->PostLinkEvent({m_port.VspId, kind, error, m_port.LinkConnection});
}

void CLinkReports::Closed(int error) {
    EndWith(m_port.VspMode == PortMode::TcpServer ? LinkState::Listening : LinkState::NotConnected,
            LinkEventKind::Closed, error);
}

void CLinkReports::Failed(int error) {
    if (error == 0) {
        Event(LinkEventKind::Failed);
        return;
    }
    m_port.LastSockError = error;
    EndWith(LinkState::Error, LinkEventKind::Failed, error);
}

void CLinkReports::EndWith(LinkState state, LinkEventKind kind, int error) {
    if (!m_sink)
        return;
    const LinkEvent event{m_port.VspId, kind, error, m_port.LinkConnection};
    m_sink->OnLinkState(m_port.VspId, state);
    m_sink->PostLinkEvent(event);
}

void CLinkReports::Ready() {
    if (m_readiness)
        m_readiness->OnLinkReady(m_port.VspId);
}

void CLinkReports::NewClient() {
    if (m_sink)
        m_sink->OnNewClient(m_port.VspId);
}
