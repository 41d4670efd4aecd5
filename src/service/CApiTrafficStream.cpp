// SPDX-License-Identifier: GPL-3.0-or-later
#include "CApiTrafficStream.h"

#include <QJsonDocument>

namespace {

// A bytes line beside its data: the event, name, time and direction fields.
constexpr std::size_t LineOverheadBytes = 160;

// Padded base64 length, four characters per started group of three bytes: 10 bytes give 16.
std::size_t Base64Length(std::size_t bytes) {
    return (bytes + 2) / 3 * 4;
}

QLatin1String DirectionName(TrafficDirection direction) {
    return direction == TrafficDirection::ToNetwork ? QLatin1String("to_network")
                                                    : QLatin1String("to_application");
}

} // namespace

// The notice timer fires once, DropNoticeMs after a drop; while the queue still has no room it is
// started again, so it polls until everything missed is told.
CApiTrafficStream::CApiTrafficStream(Sender send, QueuedBytes queued, QObject* parent)
    : QObject(parent), m_send(std::move(send)), m_queued(std::move(queued)) {
    m_missedNotice.setSingleShot(true);
    m_missedNotice.setInterval(DropNoticeMs);
    connect(&m_missedNotice, &QTimer::timeout, this, [this] {
        if (!TellMissed())
            m_missedNotice.start();
    });
}

// Bytes records carry their data base64-encoded with its raw length; other kinds carry the event
// name and their own values as fields.
QByteArray CApiTrafficStream::Line(const TrafficRecord& record) {
    QJsonObject line{{"name", QString::fromStdString(*record.portName)},
                     {"time", CTrafficMonitor::TimeText(record.timeUs)}};
    if (record.kind == TrafficRecord::Kind::Bytes) {
        line.insert("event", QLatin1String("bytes"));
        line.insert("direction", DirectionName(record.direction));
        line.insert("length", static_cast<qint64>(record.length));
        line.insert("data",
                    QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(record.data),
                                                                static_cast<qsizetype>(record.length))
                                            .toBase64()));
    } else {
        line.insert("event", QLatin1String(record.event));
        for (auto value = record.values.begin(); value != record.values.end(); ++value)
            line.insert(value.key(), value.value());
    }
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

// A line fits when the bytes already queued plus its own stay within QueueShareBytes: with 511 KiB
// queued, a 2 KiB line does not.
bool CApiTrafficStream::Fits(std::size_t lineBytes) const {
    return m_queued() + lineBytes <= QueueShareBytes;
}

// The size is estimated before any line is made: a 300-byte record counts 160 + 400 = 560. A
// record is dropped while earlier drops are untold, so the notice comes before newer lines, or
// when it would not fit; the timer sends the notice even if no more traffic comes.
void CApiTrafficStream::OnTraffic(const TrafficRecord& record) {
    const std::size_t estimate =
        LineOverheadBytes + (record.kind == TrafficRecord::Kind::Bytes ? Base64Length(record.length) : 0);
    if (!TellMissed() || !Fits(estimate)) {
        Missed& missed = m_missed[*record.portName];
        if (record.kind == TrafficRecord::Kind::Bytes)
            missed.bytes += record.length;
        else
            ++missed.events;
        if (!m_missedNotice.isActive())
            m_missedNotice.start();
        return;
    }
    m_send(Line(record));
}

// Sends one "dropped" line per port, in name order, with the totals since the last notice, erasing
// each entry before its line is sent. It returns false at the first line that would not fit,
// leaving the rest counted.
bool CApiTrafficStream::TellMissed() {
    while (!m_missed.empty()) {
        if (!Fits(LineOverheadBytes))
            return false;
        const auto& [name, missed] = *m_missed.begin();
        const QJsonObject line{{"event", "dropped"},
                               {"name", QString::fromStdString(name)},
                               {"time", CTrafficMonitor::TimeText(CTrafficMonitor::NowUs())},
                               {"bytes", static_cast<qint64>(missed.bytes)},
                               {"events", static_cast<qint64>(missed.events)}};
        m_missed.erase(m_missed.begin());
        if (!m_send(QJsonDocument(line).toJson(QJsonDocument::Compact)))
            return true;
    }
    return true;
}
