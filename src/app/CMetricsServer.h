// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <QString>

#include <optional>

class CPortEngine;

// The address the headless program serves its metrics on: `--metrics [ADDR:]PORT`.
struct MetricsAddress {
    QHostAddress host{QHostAddress::LocalHost};
    quint16 port = 0;

    // "9100" (on 127.0.0.1), "0.0.0.0:9100", "[::1]:9100"; nothing for anything else.
    static std::optional<MetricsAddress> Parse(const QString& text);
    QString Text() const;
};

// Serves the engine's metrics in the Prometheus text format at /metrics, with Qt's HTTP server.
class CMetricsServer {
public:
    explicit CMetricsServer(CPortEngine& engine);

    // Listens on the address; false with the system's reason in `why` when it cannot.
    bool Listen(const MetricsAddress& address, QString& why);

private:
    CPortEngine& m_engine;
    QHttpServer m_server;
};
