// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CTrafficMonitor.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

// What one client of the control socket monitors, as JSON lines: the bytes that pass its ports and the
// serial line events between them. A client that reads slowly never slows a port: a line that would fill
// the client's queue beyond the monitor's share is dropped unmade, and once lines fit again (or after a
// short wait when nothing more passes) the client is told how many bytes and events of each port it missed.
class CApiTrafficStream : public QObject, public CTrafficMonitor::Sink {
    Q_OBJECT
public:
    // Sends one line to the client; false when the client is gone.
    using Sender = std::function<bool(const QByteArray& line)>;
    // The bytes still queued for the client.
    using QueuedBytes = std::function<std::size_t()>;

    // The most the client's queue holds with monitor lines in it; the rest is kept for replies.
    static constexpr std::size_t QueueShareBytes = 512 * 1024;
    // How soon a drop is told when nothing more passes.
    static constexpr int DropNoticeMs = 200;

    CApiTrafficStream(Sender send, QueuedBytes queued, QObject* parent);

    void OnTraffic(const TrafficRecord& record) override;

    // The line of a record, as the client gets it.
    static QByteArray Line(const TrafficRecord& record);

private:
    struct Missed {
        uint64_t bytes = 0;
        uint64_t events = 0;
    };

    bool Fits(std::size_t lineBytes) const;
    // Tells what was missed when it fits; true when nothing is left untold.
    bool TellMissed();

    Sender m_send;
    QueuedBytes m_queued;
    std::map<std::string, Missed> m_missed;
    QTimer m_missedNotice;
};
