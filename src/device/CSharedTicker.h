// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

// One timer that calls every subscriber at a common interval, for work many ports repeat while open: with
// hundreds of ports, a timer each would wake the program thousands of times a second. Used on the thread
// that made it; a subscriber added or removed by a call takes effect from the next tick.
class CSharedTicker {
public:
    using Subscriber = const void*;

    // The calling thread's ticker for this interval, made on first use.
    static std::shared_ptr<CSharedTicker> ForThisThread(std::chrono::milliseconds interval);
    explicit CSharedTicker(std::chrono::milliseconds interval);
    CSharedTicker(const CSharedTicker&) = delete;
    CSharedTicker& operator=(const CSharedTicker&) = delete;

    // Adding a subscriber that is already there keeps its first call.
    void Add(Subscriber subscriber, std::function<void()> call);
    void Remove(Subscriber subscriber);
    bool Has(Subscriber subscriber) const { return m_calls.contains(subscriber); }

private:
    void Tick();

    QTimer m_timer;
    std::map<Subscriber, std::function<void()>> m_calls;
};
