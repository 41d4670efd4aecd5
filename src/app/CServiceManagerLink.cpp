// SPDX-License-Identifier: GPL-3.0-or-later
#include "CServiceManagerLink.h"

#include "CPortEngine.h"
#include "CVSPDataEx.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <systemd/sd-daemon.h>

namespace {

// Counted(1, "port") gives "1 port", Counted(0, "port") gives "0 ports".
std::string Counted(int count, const char* singular) {
    return std::to_string(count) + " " + singular + (count == 1 ? "" : "s");
}

// A port counts toward the links that are up when its socket is connected or its UDP socket is
// open.
bool CarriesData(const CVSPDataEx& port) {
    return port.SockState() == VSP_SOCKET_CONNECTED || port.SockState() == VSP_SOCKET_UDP_OPEN;
}

} // namespace

CServiceManagerLink::CServiceManagerLink(CPortEngine& engine)
    : CPortRowsWatch(engine.Rows()), m_engine(engine),
      m_underServiceManager(std::getenv("NOTIFY_SOCKET") != nullptr) {
    m_statusDue.setSingleShot(true);
    // A zero-interval single-shot timer fires after the current events are handled; restarting it
    // while it is pending adds no second shot, so a burst of row changes costs one recount.
    m_statusDue.setInterval(0);
    connect(&m_statusDue, &QTimer::timeout, this, &CServiceManagerLink::SendStatusWhenChanged);
    connect(&m_watchdog, &QTimer::timeout, this, [this] { Send("WATCHDOG=1"); });
}

void CServiceManagerLink::StatusDue() {
    // A row about to go is still counted now: the status is worked out after it went.
    if (m_ready)
        m_statusDue.start();
}

std::string CServiceManagerLink::StatusText(int ports, int linksUp, int applications) {
    return Counted(ports, "port") + ", " + Counted(linksUp, "link") + " up, " +
           Counted(applications, "application");
}

int CServiceManagerLink::WatchdogPingMs(std::uint64_t watchdogUs) {
    // Half the period, so that one late turn of the loop is not yet a failure.
    const std::uint64_t halfMs = watchdogUs / 2000;
    // The upper bound is the largest int because the timer's interval is an int.
    return static_cast<int>(std::clamp<std::uint64_t>(halfMs, 1, std::numeric_limits<int>::max()));
}

void CServiceManagerLink::AnnounceReady() {
    // Outside a service and on any second call, nothing is sent.
    if (!m_underServiceManager || m_ready)
        return;
    m_ready = true;
    // The status goes out before READY=1, so the service already has a status when it becomes
    // ready.
    SendStatusWhenChanged();
    Send("READY=1");
    std::uint64_t watchdogUs = 0;
    // sd_watchdog_enabled returns a positive value and fills the period only when a watchdog is
    // expected for this process; otherwise no pings are sent.
    if (sd_watchdog_enabled(0, &watchdogUs) > 0 && watchdogUs > 0) {
        m_watchdog.setInterval(WatchdogPingMs(watchdogUs));
        m_watchdog.start();
    }
}

void CServiceManagerLink::AnnounceStopping() {
    if (m_underServiceManager)
        Send("STOPPING=1");
}

void CServiceManagerLink::SendStatusWhenChanged() {
    int ports = 0;
    int linksUp = 0;
    int applications = 0;
    CPortListModel& rows = m_engine.Rows();
    for (int row = 0; row < rows.rowCount(); ++row) {
        const CVSPDataEx* port = m_engine.Find(rows.VspIdAt(row));
        // A listed row whose port the engine does not find is left out of every count.
        if (!port)
            continue;
        ++ports;
        linksUp += CarriesData(*port) ? 1 : 0;
        applications += port->VspState() == VSP_OPENED ? 1 : 0;
    }
    const std::string status = StatusText(ports, linksUp, applications);
    // An unchanged status is not sent again.
    if (status == m_status)
        return;
    m_status = status;
    Send("STATUS=" + status);
}

void CServiceManagerLink::Send(const std::string& state) const {
    // The 0 keeps NOTIFY_SOCKET in the environment for later sends; the result is not checked.
    sd_notify(0, state.c_str());
}
