// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortRowsWatch.h"
#include "CTrafficTap.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CEngineContext;

// One thing a monitor hears of a port: bytes that passed it, or a serial line event between them.
struct TrafficRecord {
    enum class Kind { Bytes, LineEvent };
    Kind kind = Kind::Bytes;
    const std::string* portName = nullptr;
    // Microseconds since the epoch, UTC.
    int64_t timeUs = 0;
    TrafficDirection direction = TrafficDirection::ToNetwork;
    const unsigned char* data = nullptr;
    std::size_t length = 0;
    const char* event = "";
    QJsonObject values;
};

// Where what passes a port is heard from: this process's engine, or a running Tolvex's monitor stream.
class CTrafficSource {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void OnTraffic(const TrafficRecord& record) = 0;
    };

    virtual ~CTrafficSource() = default;
    virtual void Watch(const std::string& portName, Sink& sink) = 0;
    // The sink watches no port any more.
    virtual void Forget(Sink& sink) = 0;
};

// Who monitors which ports, by name: each watched port's tap gets a listener that stamps what it hears with
// the time and hands it to every sink watching the port. A port made later under a watched name is
// watched from its start; a port nobody watches has no listener. Nothing is kept: a sink that wants the
// bytes later copies them.
class CTrafficMonitor : public CPortRowsWatch, public CTrafficSource {
    Q_OBJECT
public:
    explicit CTrafficMonitor(CEngineContext& context);
    ~CTrafficMonitor() override;

    void Watch(const std::string& portName, Sink& sink) override;
    void Forget(Sink& sink) override;
    bool IsWatched(const std::string& portName) const { return m_ports.contains(portName); }

    // Microseconds since the epoch, as records are stamped.
    static int64_t NowUs();
    // The time a record is stamped with, in the form the API writes: "2026-12-13T10:00:00.123456Z".
    static QString TimeText(int64_t timeUs);

private:
    class PortListener;

    void OnPortListed(int vspId) override;
    // Sets or clears the listener on the tap of the port of that name, when it exists.
    void Attach(const std::string& portName, CTrafficTap::Listener* listener);

    CEngineContext& m_context;
    std::map<std::string, std::unique_ptr<PortListener>> m_ports;
};
