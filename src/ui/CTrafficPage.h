// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CTrafficMonitor.h"

#include <QByteArray>
#include <QJsonObject>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The traffic page of a port's information dialog: the bytes passing the port, both ways, in hex or as
// text, with the serial line events between them. It monitors the port only while it is shown. What it
// hears waits for the next refresh, at most ShownPerRefreshBytes of it; the rest is counted and said, so
// a busy port never waits for the page. Pause stops the showing, Clear empties the page.
class CTrafficPage : public QWidget, public CTrafficSource::Sink {
    Q_OBJECT
public:
    static constexpr int RefreshMs = 100;
    static constexpr std::size_t ShownPerRefreshBytes = 16 * 1024;
    // The lines the page keeps; older ones go.
    static constexpr int KeptLines = 5000;

    CTrafficPage(CTrafficSource& monitor, QWidget* parent = nullptr);
    ~CTrafficPage() override;

    // The port shown; an empty name shows none.
    void ShowPort(const std::string& portName);

    void OnTraffic(const TrafficRecord& record) override;
    // Shows what waits now, as the refresh does.
    void Refresh();

    QString ShownText() const;
    QPushButton& PauseButton() const { return *m_pause; }
    QPushButton& ClearButton() const { return *m_clear; }
    QRadioButton& TextButton() const { return *m_text; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Pending {
        int64_t timeUs = 0;
        bool bytes = true;
        TrafficDirection direction = TrafficDirection::ToNetwork;
        QByteArray data;
        QString event;
        QJsonObject values;
    };

    void Follow();
    void Unfollow();
    QStringList LinesOf(const Pending& pending) const;

    CTrafficSource& m_monitor;
    std::string m_portName;
    bool m_following = false;
    std::vector<Pending> m_pending;
    std::size_t m_pendingBytes = 0;
    uint64_t m_notShownBytes = 0;
    QTimer m_refresh;
    QRadioButton* m_hex;
    QRadioButton* m_text;
    QPushButton* m_pause;
    QPushButton* m_clear;
    QPlainTextEdit* m_view;
};
