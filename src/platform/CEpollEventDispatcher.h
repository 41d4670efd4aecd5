// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CReadinessSet.h"

#include <QAbstractEventDispatcher>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

// The event loop of a thread that serves ports: it sleeps in epoll_wait on the thread's readiness set
// itself, with the loop's own wake-up and Qt's socket notifiers watched in that same set. A byte that
// arrives then wakes the thread once and reaches its handler at once, instead of through a poll of the
// loop's descriptors, a nested epoll_wait and a general main loop's bookkeeping on every turn.
//
// Install it before the thread's event loop exists (QCoreApplication::setEventDispatcher,
// QThread::setEventDispatcher); CReadinessSet::ForThisThread on that thread then gives its set. Timers fire
// to the millisecond whatever their type asks for.
class CEpollEventDispatcher final : public QAbstractEventDispatcher {
public:
    explicit CEpollEventDispatcher(QObject* parent = nullptr);
    ~CEpollEventDispatcher() override;

    const std::shared_ptr<CReadinessSet>& ReadinessSet() const { return m_set; }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        qint64 intervalMs;
        Qt::TimerType type;
        QObject* object;
        Clock::time_point due;
        // Its event is being delivered: a nested event loop does not deliver it again meanwhile.
        bool firing = false;
    };
    // The notifiers of one descriptor (read, write, exception), which share its one watch.
    struct Descriptor {
        std::array<QSocketNotifier*, 3> notifiers{};
        CReadinessSet::WatchId watch = 0;
    };

    void TakeWakeUp();
    void Activate(int fd, std::uint32_t events);
    bool Rewatch(int fd, Descriptor& descriptor);
    int WaitMs(bool canWait) const;
    int FireDueTimers();
    void Schedule(int timerId, Timer& timer, Clock::time_point due);

    const std::shared_ptr<CReadinessSet> m_set;
    const int m_wakeFd;
    CReadinessSet::WatchId m_wakeWatch = 0;
    std::atomic<bool> m_wakePending = false;
    std::atomic<bool> m_interrupted = false;
    std::unordered_map<int, Descriptor> m_descriptors;
    std::unordered_map<int, Timer> m_timers;
    std::set<std::pair<Clock::time_point, int>> m_timersByDue;
};
