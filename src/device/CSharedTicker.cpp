// SPDX-License-Identifier: GPL-3.0-or-later
#include "CSharedTicker.h"

#include <vector>

std::shared_ptr<CSharedTicker> CSharedTicker::ForThisThread(std::chrono::milliseconds interval) {
    // One map per thread, keyed by the interval's count in milliseconds. The weak pointer lets a
    // ticker die with its last holder, and a later call for that interval then makes a fresh one.
    thread_local std::map<std::chrono::milliseconds::rep, std::weak_ptr<CSharedTicker>> tickers;
    std::weak_ptr<CSharedTicker>& slot = tickers[interval.count()];
    std::shared_ptr<CSharedTicker> ticker = slot.lock();
    if (!ticker) {
        ticker = std::make_shared<CSharedTicker>(interval);
        slot = ticker;
    }
    return ticker;
}

CSharedTicker::CSharedTicker(std::chrono::milliseconds interval) {
    m_timer.setInterval(interval);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
}

void CSharedTicker::Add(Subscriber subscriber, std::function<void()> call) {
    m_calls.emplace(subscriber, std::move(call));
    // Starts only when idle, because starting an active QTimer restarts it and would push every
    // subscriber's next tick back a full interval.
    if (!m_timer.isActive())
        m_timer.start();
}

void CSharedTicker::Remove(Subscriber subscriber) {
    m_calls.erase(subscriber);
    // Stops once the last subscriber leaves, so that no ticks remain.
    if (m_calls.empty())
        m_timer.stop();
}

void CSharedTicker::Tick() {
    // The keys are taken first, so a call that adds or erases entries cannot disturb the walk. One
    // added now waits for the next tick.
    std::vector<Subscriber> due;
    due.reserve(m_calls.size());
    for (const auto& entry : m_calls)
        due.push_back(entry.first);
    for (Subscriber subscriber : due) {
        const auto found = m_calls.find(subscriber);
        // Skips a subscriber that an earlier call in this tick removed.
        if (found == m_calls.end())
            continue;
        // A copy: the call may remove its own subscription.
        const std::function<void()> call = found->second;
        call();
    }
}
