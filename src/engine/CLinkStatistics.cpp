// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkStatistics.h"

#include "CEngineContext.h"
#include "CVSPDataEx.h"

#include <QDateTime>

#include <cerrno>

// These are the eight texts FailureKind can return, so each count can be listed before any failure
// happens.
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
    // For example, ENETDOWN gives "unreachable", EPIPE gives "reset", EACCES gives "address", and
    // any errno not listed gives "other".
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
    // Events for an id that has no listed port are not counted.
    if (port == m_ports.end())
        return;
    switch (event.kind) {
    case LinkEventKind::Connected:
    case LinkEventKind::Accepted:
    case LinkEventKind::HandshakeDone:
        ++port->second.connects;
        break;
    case LinkEventKind::Closed:
        // A close with error code 0 is an ordinary close and is not counted as a failure.
        if (event.error != 0)
            ++port->second.failures[FailureKind(event.error)];
        break;
    case LinkEventKind::Failed:
        ++port->second.failures[FailureKind(event.error)];
        break;
    // Only the handshake's finish counts as a connection for TLS, so its start is not counted.
    case LinkEventKind::TlsStarted:
        break;
    }
}

const CLinkStatistics::PortLinkStatistics* CLinkStatistics::Of(int vspId) const {
    const auto port = m_ports.find(vspId);
    return port == m_ports.end() ? nullptr : &port->second;
}

void CLinkStatistics::OnPortListed(int vspId) {
    if (const CVSPDataEx* port = m_context.Find(vspId))
        m_ports[vspId] = {0, {}, QDateTime::currentMSecsSinceEpoch(), port->ShownStatus().link};
}

void CLinkStatistics::OnPortUnlisted(int vspId) {
    m_ports.erase(vspId);
}

void CLinkStatistics::OnPortChanged(int vspId) {
    const CVSPDataEx* port = m_context.Find(vspId);
    if (!port)
        return;
    const auto statistics = m_ports.find(vspId);
    if (statistics == m_ports.end())
        return;
    const LinkStatus state = port->ShownStatus().link;
    // Redraws that leave the shown link state as it was keep the earlier change time. Only a real
    // change moves it.
    if (state == statistics->second.lastState)
        return;
    statistics->second.lastState = state;
    statistics->second.lastChangeMs = QDateTime::currentMSecsSinceEpoch();
}
