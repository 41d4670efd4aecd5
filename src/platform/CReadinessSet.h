// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

class QAbstractEventDispatcher;
class QSocketNotifier;

// One epoll set for the descriptors of every port and link served by a thread's event loop, which watches
// only the set itself: a turn of the loop then costs per descriptor that is ready, not per descriptor
// watched, so a busy port does not pay for hundreds of idle ones.
//
// Handlers run on the thread that made the set, one per ready descriptor, with the epoll events that
// descriptor reported among those it is watched for (EPOLLERR and EPOLLHUP always count). A watch removed
// or changed by an earlier handler of the same turn gets nothing it no longer asks for.
class CReadinessSet final : public std::enable_shared_from_this<CReadinessSet> {
public:
    using Handler = std::function<void(std::uint32_t events)>;
    // Names one watch for as long as it lives; never reused, so a late report for a closed descriptor
    // whose number went to a new one is told apart. 0 names none.
    using WatchId = std::uint64_t;

    // The calling thread's set, made on first use; that thread runs the event loop that serves it. On a
    // thread whose event loop waits on a set itself, the set made for that loop.
    static std::shared_ptr<CReadinessSet> ForThisThread();
    // A set its maker waits on with Serve instead of watching it with a socket notifier.
    static std::shared_ptr<CReadinessSet> MadeForWaiting();
    // A set MadeForWaiting for the event loop `loop`; ForThisThread gives it on the thread that loop
    // serves, for as long as the set lives.
    static std::shared_ptr<CReadinessSet> MadeForLoop(const QAbstractEventDispatcher* loop);
    CReadinessSet(const CReadinessSet&) = delete;
    CReadinessSet& operator=(const CReadinessSet&) = delete;
    ~CReadinessSet();

    // Any thread. Watches `fd` for `events` (epoll flags; EPOLLET for edge-triggered; 0 watches for nothing
    // until Change). Returns 0 when the system refuses, with errno set.
    WatchId Add(int fd, std::uint32_t events, Handler handler);
    // Any thread. With 0 the descriptor leaves the system's set meanwhile: a hung-up descriptor would
    // otherwise report EPOLLHUP on every turn to a watch that does not listen.
    bool Change(WatchId watch, std::uint32_t events);
    // Any thread, while the descriptor is still open: a descriptor shared with another process stays in
    // the system's set after our close. A handler already running on the set's thread may still finish.
    void Remove(WatchId watch);

    // The set's thread only, for the event loop of a set MadeForWaiting: waits up to `timeoutMs` (-1: as
    // long as it takes) for a ready descriptor and serves the turn. Returns the handlers that ran.
    int Serve(int timeoutMs);

    // The set's thread only. `call` runs after the handlers of each turn that had ready descriptors, for
    // work those handlers asked for that is better done at once than on a later turn of the event loop:
    // a byte that arrived is then passed on in the same wake-up. One call per owner; setting again
    // replaces it.
    void SetTurnEnd(const void* owner, std::function<void()> call);
    void ClearTurnEnd(const void* owner);
    // The set's thread only: a turn's handlers are running, and its turn-end calls will follow.
    bool InTurn() const { return m_inTurn; }
    // The set's thread only: the turn-end calls of a turn that took every descriptor ready at its start
    // are running, no longer than `age` after that turn began. Whatever a descriptor reported before then
    // has reached its handler.
    bool ReportsTakenWithin(std::chrono::steady_clock::duration age) const;

private:
    struct Watch {
        int fd;
        std::uint32_t events;
        Handler handler;
    };

    // `loop`: the event loop that waits on the set, if one does and is known.
    CReadinessSet(bool watchedByNotifier, const QAbstractEventDispatcher* loop);
    // Called with m_mutex held.
    bool Apply(int fd, std::uint32_t from, std::uint32_t to, WatchId watch);

    const int m_epoll;
    const QAbstractEventDispatcher* const m_loop;
    QSocketNotifier* m_notifier = nullptr;
    std::mutex m_mutex;
    std::unordered_map<WatchId, std::shared_ptr<Watch>> m_watches;
    WatchId m_lastId = 0;
    std::map<const void*, std::function<void()>> m_turnEnd;
    bool m_inTurn = false;
    // While turn-end calls run: when the turn began, if it took every ready descriptor.
    bool m_allTaken = false;
    std::chrono::steady_clock::time_point m_turnStart;
};
