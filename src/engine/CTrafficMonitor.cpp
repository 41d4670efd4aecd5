// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTrafficMonitor.h"

#include "CEngineContext.h"
#include "CVSPDataEx.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

// One per watched port name, owned by m_ports and set as that port's tap listener: it turns each
// byte run or line event into a TrafficRecord and tells it to every sink in `sinks`.
class CTrafficMonitor::PortListener : public CTrafficTap::Listener {
public:
    explicit PortListener(std::string name) : m_name(std::move(name)) {}

    void OnBytes(TrafficDirection direction, const unsigned char* data, std::size_t length) override {
        TrafficRecord record;
        record.kind = TrafficRecord::Kind::Bytes;
        record.direction = direction;
        // The record points at the tap's own bytes, not a copy, so they are valid only while
        // OnTraffic runs.
        record.data = data;
        record.length = length;
        Tell(record);
    }

    void OnLineEvent(const char* kind, const QJsonObject& values) override {
        TrafficRecord record;
        record.kind = TrafficRecord::Kind::LineEvent;
        record.event = kind;
        record.values = values;
        Tell(record);
    }

    std::vector<Sink*> sinks;

private:
    void Tell(TrafficRecord& record) {
        // Points at the listener's own name, which lives as long as the name stays in m_ports.
        record.portName = &m_name;
        record.timeUs = CTrafficMonitor::NowUs();
        // A sink may stop watching while it is told: walk a copy.
        const std::vector<Sink*> told = sinks;
        for (Sink* sink : told)
            sink->OnTraffic(record);
    }

    const std::string m_name;
};

CTrafficMonitor::CTrafficMonitor(CEngineContext& context)
    : CPortRowsWatch(context.Rows()), m_context(context) {}

// Clears each watched port's tap, so no tap is left calling a destroyed listener.
CTrafficMonitor::~CTrafficMonitor() {
    for (const auto& [name, listener] : m_ports)
        Attach(name, nullptr);
}

int64_t CTrafficMonitor::NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whole seconds come from the millisecond value and the six-digit fraction from the microseconds.
// For example, 1000123456 gives "1970-01-01T00:16:40." followed by "123456Z".
QString CTrafficMonitor::TimeText(int64_t timeUs) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(timeUs / 1000, Qt::UTC);
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) +
           QStringLiteral("%1Z").arg(timeUs % 1000000, 6, 10, QLatin1Char('0'));
}

void CTrafficMonitor::Watch(const std::string& portName, Sink& sink) {
    // operator[] adds an empty entry for a new name. The first watcher makes the listener and
    // attaches it; if no port has that name yet, Attach does nothing and OnPortListed attaches it
    // later.
    std::unique_ptr<PortListener>& listener = m_ports[portName];
    if (!listener) {
        listener = std::make_unique<PortListener>(portName);
        Attach(portName, listener.get());
    }
    // A sink is listed once per port, so a single Forget removes it fully.
    if (std::find(listener->sinks.begin(), listener->sinks.end(), &sink) == listener->sinks.end())
        listener->sinks.push_back(&sink);
}

void CTrafficMonitor::Forget(Sink& sink) {
    for (auto port = m_ports.begin(); port != m_ports.end();) {
        std::vector<Sink*>& sinks = port->second->sinks;
        sinks.erase(std::remove(sinks.begin(), sinks.end(), &sink), sinks.end());
        if (!sinks.empty()) {
            ++port;
            continue;
        }
        // A port left with no sink loses its listener and entry, so an unwatched port's tap keeps
        // only its null-pointer test.
        Attach(port->first, nullptr);
        port = m_ports.erase(port);
    }
}

void CTrafficMonitor::OnPortListed(int vspId) {
    // With nothing watched, no lookup is needed.
    if (m_ports.empty())
        return;
    if (CVSPDataEx* port = m_context.Find(vspId))
        if (const auto watched = m_ports.find(port->PortName); watched != m_ports.end())
            port->Tap().SetListener(watched->second.get());
}

void CTrafficMonitor::Attach(const std::string& portName, CTrafficTap::Listener* listener) {
    if (CVSPDataEx* port = m_context.FindByPortName(portName))
        port->Tap().SetListener(listener);
}
