// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkStatistics.h"

#include "CEngineContext.h"
#include "CVSPDataEx.h"

#include <QDateTime>

#include <cerrno>

const char* const CLinkStatistics::FailureKinds[8] = {"refused", "timeout", "unreachable", "reset",
                                                      "aborted", "address", "name_lookup", "other"};

CLinkStatistics::CLinkStatistics(CEngineContext& context)
    : CPortRowsWatch(context.Rows()), m_context(context) {}

const char* CLinkStatistics::FailureKind(int error) {
    // The resolver's codes are negative.
    if (error < 0)
        return "name_lookup";
    switch (error) {
    case ECONNREFUSED:
        return "refused";
    case ETIMEDOUT:
        return "timeout";
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return "unreachable";
    case ECONNRESET:
    case EPIPE:
        return "reset";
    case ECONNABORTED:
        return "aborted";
    case EADDRINUSE:
    case EADDRNOTAVAIL:
    case EACCES:
        return "address";
    default:
        return "other";
    }
}

void CLinkStatistics::Count(const LinkEvent& event) {
    const auto port = m_ports.find(event.vspId);
    if (port == m_ports.end())
        return;
    switch (event.kind) {
    case LinkEventKind::Connected:
    case LinkEventKind::Accepted:
    case LinkEventKind::HandshakeDone:
        ++port->second.connects;
        break;
    case LinkEventKind::Closed:
        if (event.error != 0)
            ++port->second.failures[FailureKind(event.error)];
        break;
    case LinkEventKind::Failed:
        ++port->second.failures[FailureKind(event.error)];
        break;
    case LinkEventKind::TlsStarted:
        break;
    }
}

const CLinkStatistics::PortLinkStatistics* CLinkStatistics::Of(int vspId) const {
    const auto port = m_ports.find(vspId);
    return port == m_ports.end() ? nullptr : &port->second;
}

void CLinkStatistics::OnRowsInserted(int first, int last) {
    for (int row = first; row <= last; ++row)
        if (const CVSPDataEx* port = m_context.AtRow(row))
            m_ports[port->VspId] = {0, {}, QDateTime::currentMSecsSinceEpoch(), port->ShownStatus().link};
}

void CLinkStatistics::OnRowsRemoved(int first, int last) {
    for (int row = first; row <= last; ++row)
        m_ports.erase(m_context.Rows().VspIdAt(row));
}

void CLinkStatistics::OnRowsChanged(int first, int last) {
    for (int row = first; row <= last; ++row) {
        const CVSPDataEx* port = m_context.AtRow(row);
        if (!port)
            continue;
        const auto statistics = m_ports.find(port->VspId);
        if (statistics == m_ports.end())
            continue;
        const LinkStatus state = port->ShownStatus().link;
        if (state == statistics->second.lastState)
            continue;
        statistics->second.lastState = state;
        statistics->second.lastChangeMs = QDateTime::currentMSecsSinceEpoch();
    }
}
