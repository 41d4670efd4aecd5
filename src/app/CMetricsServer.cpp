// SPDX-License-Identifier: GPL-3.0-or-later
#include "CMetricsServer.h"

#include "CPortEngine.h"
#include "PrometheusMetrics.h"

#include <QHttpServerResponse>
#include <QTcpServer>

#include <memory>

// Parse splits at the last colon, so "[::1]:9100" gives the host "[::1]" and the port "9100",
// while text with no colon at all is taken as a bare port and keeps the LocalHost default of the
// struct.
std::optional<MetricsAddress> MetricsAddress::Parse(const QString& text) {
    MetricsAddress address;
    QString port = text;
    if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        QString host = text.left(colon);
        port = text.mid(colon + 1);
        const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
        if (bracketed)
            host = host.mid(1, host.size() - 2);
        else if (host.contains(QLatin1Char(':')))
            return std::nullopt;
        if (!address.host.setAddress(host) ||
            bracketed != (address.host.protocol() == QAbstractSocket::IPv6Protocol))
            return std::nullopt;
    }
    bool number = false;
    const uint value = port.toUInt(&number);
    // Port 0 is refused along with anything past 65535, so the system never picks the port.
    if (!number || value < 1 || value > 65535)
        return std::nullopt;
    address.port = static_cast<quint16>(value);
    return address;
}

QString MetricsAddress::Text() const {
    // IPv6 hosts get their brackets back, so Text gives what Parse takes, e.g. "[::1]:9100".
    const QString shown =
        host.protocol() == QAbstractSocket::IPv6Protocol ? '[' + host.toString() + ']' : host.toString();
    return shown + QLatin1Char(':') + QString::number(port);
}

CMetricsServer::CMetricsServer(CPortEngine& engine) : m_engine(engine) {
    m_server.route("/metrics", [this] {
        return QHttpServerResponse(prometheus_metrics::ContentType, prometheus_metrics::Text(m_engine));
    });
}

bool CMetricsServer::Listen(const MetricsAddress& address, QString& why) {
    // Held in a unique_ptr so that a failed listen frees the listener; ownership leaves only
    // through release after success.
    auto listener = std::make_unique<QTcpServer>();
    if (!listener->listen(address.host, address.port)) {
        why = address.Text() + QStringLiteral(": ") + listener->errorString();
        return false;
    }
    // The HTTP server takes the listener over.
    m_server.bind(listener.release());
    return true;
}
