// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAttachedTraffic.h"

#include "TrafficText.h"

#include <QDateTime>
#include <QJsonArray>

// Each sink gets one connection of its own, keyed by its address. The map's operator[] inserts an
// empty entry for a new sink, and a failed open erases that entry again, so the sink gets nothing
// now and the next Watch tries afresh. A sink that already has a connection gets one more
// `monitor` request on the same stream.
void CAttachedTraffic::Watch(const std::string& portName, Sink& sink) {
    std::unique_ptr<CApiConnection>& stream = m_streams[&sink];
    if (!stream) {
        stream = std::make_unique<CApiConnection>();
        if (stream->Open(m_target).status != ApiSocketTarget::Connection::Status::Connected) {
            m_streams.erase(&sink);
            return;
        }
        // The sink is captured by reference, and the connection's signals go with it when Forget
        // erases it, so a sink must be forgotten before it is destroyed.
        QObject::connect(stream.get(), &CApiConnection::EventArrived,
                         [&sink](const QJsonObject& line) { Deliver(line, sink); });
    }
    stream->Call({{"command", "monitor"}, {"names", QJsonArray{QString::fromStdString(portName)}}});
}

void CAttachedTraffic::Forget(Sink& sink) {
    m_streams.erase(&sink);
}

// The record points into locals (`name`, `event`, `data`), so it is valid only during OnTraffic.
// The time is ISO text with milliseconds, turned into microseconds: 123 ms after the epoch gives
// 123000.
void CAttachedTraffic::Deliver(const QJsonObject& line, Sink& sink) {
    const std::string name = line.value("name").toString().toStdString();
    const QByteArray event = line.value("event").toString().toLatin1();
    TrafficRecord record;
    record.portName = &name;
    record.timeUs =
        QDateTime::fromString(line.value("time").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch() * 1000;
    QByteArray data;
    if (event == "bytes") {
        data = QByteArray::fromBase64(line.value("data").toString().toLatin1());
        record.direction = traffic_text::DirectionNamed(line.value("direction").toString());
        record.data = reinterpret_cast<const unsigned char*>(data.constData());
        record.length = static_cast<std::size_t>(data.size());
    } else {
        record.kind = TrafficRecord::Kind::LineEvent;
        record.event = event.constData();
        record.values = line;
        for (const char* field : {"event", "name", "time"})
            record.values.remove(QLatin1String(field));
    }
    sink.OnTraffic(record);
}
