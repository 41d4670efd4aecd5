// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <functional>

// The one way tests wait: runs the event loop until the condition holds or the deadline passes; returns the
// condition's last value.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return WaitFor(condition, static_cast<int>(timeout.count()));
}

// For checks that something did NOT happen: runs what is queued for this thread now, and what that queues in
// turn, a few rounds deep, instead of waiting a while and hoping the work was done.
inline void RunQueuedWork(int rounds = 3) {
    for (int round = 0; round < rounds; ++round) {
        bool reached = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
        WaitFor([&reached] { return reached; });
    }
}
