// SPDX-License-Identifier: GPL-3.0-or-later
#include "CReadinessSet.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <sys/epoll.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Ready descriptors taken per turn of the event loop; more wait for the next turn, so timers and other
// notifiers are served between them.
constexpr int EventsPerTurn = 64;

// The sets of the event loops that wait on a set of their own, by loop.
struct LoopSets {
    std::mutex mutex;
    std::map<const QAbstractEventDispatcher*, std::weak_ptr<CReadinessSet>> sets;
};

LoopSets& SetsOfLoops() {
    static LoopSets loopSets;
    return loopSets;
}

std::shared_ptr<CReadinessSet> SetOfLoop(const QAbstractEventDispatcher* loop) {
    LoopSets& loopSets = SetsOfLoops();
    std::lock_guard lock(loopSets.mutex);
    const auto found = loopSets.sets.find(loop);
    return found == loopSets.sets.end() ? nullptr : found->second.lock();
}

} // namespace

std::shared_ptr<CReadinessSet> CReadinessSet::ForThisThread() {
    thread_local std::weak_ptr<CReadinessSet> current;
    std::shared_ptr<CReadinessSet> set = current.lock();
    if (!set) {
        set = SetOfLoop(QAbstractEventDispatcher::instance());
        if (!set)
            set.reset(new CReadinessSet(true, nullptr));
        current = set;
    }
    return set;
}

std::shared_ptr<CReadinessSet> CReadinessSet::MadeForWaiting() {
    return std::shared_ptr<CReadinessSet>(new CReadinessSet(false, nullptr));
}

std::shared_ptr<CReadinessSet> CReadinessSet::MadeForLoop(const QAbstractEventDispatcher* loop) {
    std::shared_ptr<CReadinessSet> set(new CReadinessSet(false, loop));
    LoopSets& loopSets = SetsOfLoops();
    std::lock_guard lock(loopSets.mutex);
    loopSets.sets[loop] = set;
    return set;
}

CReadinessSet::CReadinessSet(bool watchedByNotifier, const QAbstractEventDispatcher* loop)
    : m_epoll(epoll_create1(EPOLL_CLOEXEC)), m_loop(loop) {
    if (m_epoll < 0 || !watchedByNotifier)
        return;
    m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { Serve(0); });
}

CReadinessSet::~CReadinessSet() {
    if (m_loop != nullptr) {
        LoopSets& loopSets = SetsOfLoops();
        std::lock_guard lock(loopSets.mutex);
        // A loop made later at the same address may have a set of its own by now.
        if (const auto found = loopSets.sets.find(m_loop);
            found != loopSets.sets.end() && found->second.expired())
            loopSets.sets.erase(found);
    }
    delete m_notifier;
    if (m_epoll >= 0)
        close(m_epoll);
}

CReadinessSet::WatchId CReadinessSet::Add(int fd, std::uint32_t events, Handler handler) {
    if (m_epoll < 0) {
        errno = EBADF;
        return 0;
    }
    std::lock_guard lock(m_mutex);
    const WatchId id = ++m_lastId;
    if (!Apply(fd, 0, events, id))
        return 0;
    m_watches.emplace(id, std::make_shared<Watch>(Watch{fd, events, std::move(handler)}));
    return id;
}

bool CReadinessSet::Change(WatchId watch, std::uint32_t events) {
    std::lock_guard lock(m_mutex);
    const auto found = m_watches.find(watch);
    if (found == m_watches.end()) {
        errno = ENOENT;
        return false;
    }
    Watch& entry = *found->second;
    if (entry.events == events)
        return true;
    if (!Apply(entry.fd, entry.events, events, watch))
        return false;
    entry.events = events;
    return true;
}

void CReadinessSet::Remove(WatchId watch) {
    std::lock_guard lock(m_mutex);
    const auto found = m_watches.find(watch);
    if (found == m_watches.end())
        return;
    Apply(found->second->fd, found->second->events, 0, watch);
    m_watches.erase(found);
}

bool CReadinessSet::Apply(int fd, std::uint32_t from, std::uint32_t to, WatchId watch) {
    epoll_event event{};
    event.events = to;
    event.data.u64 = watch;
    if (to == 0)
        return from == 0 || epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr) == 0;
    return epoll_ctl(m_epoll, from == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event) == 0;
}

int CReadinessSet::Serve(int timeoutMs) {
    // The set lives as long as a watch holds it: a handler that closes the last watch would otherwise
    // end it in the middle of its own turn.
    const std::shared_ptr<CReadinessSet> self = shared_from_this();
    epoll_event ready[EventsPerTurn];
    int count;
    do {
        count = epoll_wait(m_epoll, ready, EventsPerTurn, timeoutMs);
    } while (count < 0 && errno == EINTR);
    if (count <= 0)
        return 0;
    const auto start = std::chrono::steady_clock::now();
    // A handler may run a nested event loop that serves turns of its own; this turn's state comes back after.
    const auto outer = std::tuple(m_inTurn, m_allTaken, m_turnStart);
    m_inTurn = true;
    int served = 0;
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<Watch> watch;
        std::uint32_t events;
        // The system's event is packed: its key is copied out, not referred to where it lies unaligned.
        const std::uint64_t key = ready[i].data.u64;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_watches.find(key);
            if (found == m_watches.end() || found->second->events == 0)
                continue;
            watch = found->second;
            events = ready[i].events & (watch->events | EPOLLERR | EPOLLHUP);
        }
        // The handler stays alive while it runs, even when it removes its own watch.
        if (events != 0) {
            watch->handler(events);
            ++served;
        }
    }
    m_inTurn = false;
    m_allTaken = count < EventsPerTurn;
    m_turnStart = start;
    // A call may clear its own or another owner's entry.
    std::vector<const void*> owners;
    for (const auto& entry : m_turnEnd)
        owners.push_back(entry.first);
    for (const void* owner : owners)
        if (const auto found = m_turnEnd.find(owner); found != m_turnEnd.end())
            found->second();
    std::tie(m_inTurn, m_allTaken, m_turnStart) = outer;
    return served;
}

bool CReadinessSet::ReportsTakenWithin(std::chrono::steady_clock::duration age) const {
    return m_allTaken && std::chrono::steady_clock::now() - m_turnStart <= age;
}

void CReadinessSet::SetTurnEnd(const void* owner, std::function<void()> call) {
    m_turnEnd[owner] = std::move(call);
}

void CReadinessSet::ClearTurnEnd(const void* owner) {
    m_turnEnd.erase(owner);
}
