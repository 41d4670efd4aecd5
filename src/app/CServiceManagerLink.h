// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortRowsWatch.h"

#include <QTimer>

#include <cstdint>

#include <string>

class CPortEngine;

// What systemd learns of a service of ours (Type=notify): that it is ready once the stored ports are made,
// one line of status that follows the ports, and a watchdog ping from the event loop, so that a loop that
// stops turning gets the service restarted. Outside a service (no NOTIFY_SOCKET) it does nothing.
class CServiceManagerLink : public CPortRowsWatch {
    Q_OBJECT
public:
    explicit CServiceManagerLink(CPortEngine& engine);

    // The ports are made: READY=1 with the first status, and the watchdog starts.
    void AnnounceReady();
    // The exit procedure began.
    void AnnounceStopping();

    // "3 ports, 2 links up, 1 application": the listed ports, those whose network link carries data
    // (connected, or a UDP port open), and those an application holds open.
    static std::string StatusText(int ports, int linksUp, int applications);
    // How often the watchdog is pinged for systemd's WATCHDOG_USEC: half the period, as systemd advises, and
    // never less often than a timer can count (24.8 days), however long the period.
    static int WatchdogPingMs(std::uint64_t watchdogUs);

private:
    void OnPortListed(int) override { StatusDue(); }
    void OnPortUnlisted(int) override { StatusDue(); }
    void OnPortChanged(int) override { StatusDue(); }
    void StatusDue();
    void SendStatusWhenChanged();
    void Send(const std::string& state) const;

    CPortEngine& m_engine;
    const bool m_underServiceManager;
    bool m_ready = false;
    std::string m_status;
    // Rows change by many at once (a load, a byte count); the status is worked out once they settled.
    QTimer m_statusDue;
    QTimer m_watchdog;
};
