// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

class QSessionManager;
class QWidget;
class CPortEngine;
class CVSPLog;

// The answer to the desktop session's question whether it may end (log-off or shutdown): not while an
// application holds a virtual port open. It asks again once a second, ten times in all, and then refuses;
// when no port is open it removes every port's device (the store keeps the ports for the next start) and
// agrees.
class CSessionEndQuery : public QObject {
    Q_OBJECT
public:
    static constexpr int ScanCount = 10;
    static constexpr int ScanPauseMs = 1000;

    // Answers the application's session-end questions from now on.
    CSessionEndQuery(CPortEngine& engine, CVSPLog& programLog, QWidget& window,
                     int scanPauseMs = ScanPauseMs);

    // The question itself; true when the session may end. `mayShowBox` says whether the refusal may be
    // shown to the user.
    bool Query(const std::function<bool()>& mayShowBox);

private:
    void OnCommitData(QSessionManager& manager);
    bool AnyPortOpen() const;
    void DeleteDevices();

    CPortEngine& m_engine;
    CVSPLog& m_programLog;
    QWidget& m_window;
    int m_scanPauseMs;
    bool m_agreed = false;
};
