// SPDX-License-Identifier: GPL-3.0-or-later
#include "CEpollEventDispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

// What each kind of notifier hears, in QSocketNotifier::Type order; a hang-up or an error wakes them all,
// so that the owner finds out by its next call.
constexpr std::array<std::uint32_t, 3> NotifierEvents = {EPOLLIN, EPOLLOUT, EPOLLPRI};
// These bits are not added to the mask Rewatch asks for; Activate passes them to every registered
// notifier of the descriptor.
constexpr std::uint32_t EveryNotifierHears = EPOLLHUP | EPOLLERR;

} // namespace

CEpollEventDispatcher::CEpollEventDispatcher(QObject* parent)
    : QAbstractEventDispatcher(parent), m_set(CReadinessSet::MadeForLoop(this)),
      m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    // If eventfd or the Add fails, m_wakeWatch stays 0, the warning is given, and errno names the
    // last failure.
    if (m_wakeFd >= 0)
        m_wakeWatch = m_set->Add(m_wakeFd, EPOLLIN, [this](std::uint32_t) { TakeWakeUp(); });
    if (m_wakeWatch == 0)
        qWarning("The event loop cannot be woken by other threads: %s", strerror(errno));
}

CEpollEventDispatcher::~CEpollEventDispatcher() {
    for (const auto& [fd, descriptor] : m_descriptors)
        m_set->Remove(descriptor.watch);
    // The eventfd's watch goes before its descriptor is closed, so the set never holds a closed
    // descriptor.
    m_set->Remove(m_wakeWatch);
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

bool CEpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
    // Cleared at the start of each turn: an interrupt() made while posted events or aboutToBlock
    // handlers run ends this turn before any wait.
    m_interrupted = false;
    emit awake();
    QCoreApplication::sendPostedEvents();
    const bool canWait = flags.testFlag(QEventLoop::WaitForMoreEvents) && !m_interrupted;
    if (canWait)
        emit aboutToBlock();
    if (m_interrupted)
        return false;
    int served = 0;
    const int waitMs = WaitMs(canWait);
    if (flags.testFlag(QEventLoop::ExcludeSocketNotifiers)) {
        // Only a wake-up may end the wait; the descriptors stay ready for a turn that serves them.
        pollfd wake{m_wakeFd, POLLIN, 0};
        if (poll(&wake, 1, waitMs) > 0) {
            TakeWakeUp();
            ++served;
        }
    } else {
        served += m_set->Serve(waitMs);
    }
    if (!flags.testFlag(QEventLoop::X11ExcludeTimers))
        served += FireDueTimers();
    return served > 0;
}

int CEpollEventDispatcher::WaitMs(bool canWait) const {
    if (!canWait)
        return 0;
    // -1 waits without limit while no timer is registered. Otherwise the wait lasts until the
    // earliest due timer, for example 2.3 ms left gives 3.
    if (m_timersByDue.empty())
        return -1;
    const auto left = m_timersByDue.begin()->first - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up: a wait that ends just before a timer is due would only come back to wait again.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void CEpollEventDispatcher::wakeUp() {
    // Only the first wake-up since the last TakeWakeUp writes, adding 1 to the eventfd's counter.
    // Later calls find the flag already set and return. Errors other than EINTR are not retried.
    if (m_wakePending.exchange(true))
        return;
    const std::uint64_t one = 1;
    while (write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR)
        ;
}

void CEpollEventDispatcher::interrupt() {
    m_interrupted = true;
    // The flag stops a turn that has not yet waited; the wake-up ends a wait already under way.
    wakeUp();
}

void CEpollEventDispatcher::TakeWakeUp() {
    std::uint64_t count;
    // One read of an eventfd returns its counter and resets it to zero, taking every pending
    // wake-up at once.
    while (read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR)
        ;
    // Cleared after the read: a wake-up asked for in between still finds its posted event delivered by the
    // next turn, which begins after this.
    m_wakePending = false;
}

void CEpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
    const int fd = static_cast<int>(notifier->socket());
    // One entry per descriptor holds at most one notifier of each type. A second notifier of the
    // same type takes the first one's slot.
    Descriptor& descriptor = m_descriptors[fd];
    descriptor.notifiers[notifier->type()] = notifier;
    if (!Rewatch(fd, descriptor))
        qWarning("A socket notifier for descriptor %d cannot be watched: %s", fd, strerror(errno));
}

void CEpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
    const int fd = static_cast<int>(notifier->socket());
    const auto found = m_descriptors.find(fd);
    // A notifier that no longer holds its slot is ignored. The entry goes once Rewatch finds no
    // notifier left and clears its watch.
    if (found == m_descriptors.end() || found->second.notifiers[notifier->type()] != notifier)
        return;
    found->second.notifiers[notifier->type()] = nullptr;
    Rewatch(fd, found->second);
    if (found->second.watch == 0)
        m_descriptors.erase(found);
}

bool CEpollEventDispatcher::Rewatch(int fd, Descriptor& descriptor) {
    std::uint32_t events = 0;
    // The mask is the union of the present notifiers' events: a read and a write notifier give
    // EPOLLIN|EPOLLOUT.
    for (std::size_t type = 0; type < NotifierEvents.size(); ++type)
        if (descriptor.notifiers[type])
            events |= NotifierEvents[type];
    if (events == 0) {
        m_set->Remove(descriptor.watch);
        descriptor.watch = 0;
        return true;
    }
    if (descriptor.watch != 0)
        return m_set->Change(descriptor.watch, events);
    // The callback captures fd, not the Descriptor, because the map entry may be erased or
    // replaced before the descriptor is next ready.
    descriptor.watch = m_set->Add(fd, events, [this, fd](std::uint32_t ready) { Activate(fd, ready); });
    return descriptor.watch != 0;
}

void CEpollEventDispatcher::Activate(int fd, std::uint32_t events) {
    const auto found = m_descriptors.find(fd);
    if (found == m_descriptors.end())
        return;
    // If the watch id changes, the entry was removed and added again during a handler. The rest of
    // this activation then belongs to the old watch and is dropped.
    const CReadinessSet::WatchId watch = found->second.watch;
    for (std::size_t type = 0; type < NotifierEvents.size(); ++type) {
        // An earlier notifier's owner may have dropped this one, or the descriptor's whole entry.
        const auto current = m_descriptors.find(fd);
        if (current == m_descriptors.end() || current->second.watch != watch)
            return;
        QSocketNotifier* notifier = current->second.notifiers[type];
        if (notifier && (events & (NotifierEvents[type] | EveryNotifierHears))) {
            QEvent activation(QEvent::SockAct);
            QCoreApplication::sendEvent(notifier, &activation);
        }
    }
}

void CEpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                                          QObject* object) {
    // The due time is counted from the moment of registration, so the first event comes one
    // interval later.
    Timer& timer = m_timers[timerId] = Timer{interval, timerType, object, {}};
    Schedule(timerId, timer, Clock::now() + std::chrono::milliseconds(interval));
}

void CEpollEventDispatcher::Schedule(int timerId, Timer& timer, Clock::time_point due) {
    // m_timersByDue is ordered by (due, id), so equal due times fire in id order. It must be kept
    // in step with Timer::due, or an entry would be left behind.
    m_timersByDue.erase({timer.due, timerId});
    timer.due = due;
    m_timersByDue.emplace(due, timerId);
}

bool CEpollEventDispatcher::unregisterTimer(int timerId) {
    const auto found = m_timers.find(timerId);
    if (found == m_timers.end())
        return false;
    m_timersByDue.erase({found->second.due, timerId});
    m_timers.erase(found);
    return true;
}

bool CEpollEventDispatcher::unregisterTimers(QObject* object) {
    bool any = false;
    for (auto timer = m_timers.begin(); timer != m_timers.end();) {
        if (timer->second.object != object) {
            ++timer;
            continue;
        }
        m_timersByDue.erase({timer->second.due, timer->first});
        timer = m_timers.erase(timer);
        any = true;
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> CEpollEventDispatcher::registeredTimers(QObject* object) const {
    QList<TimerInfo> timers;
    for (const auto& [id, timer] : m_timers)
        if (timer.object == object)
            timers.append(TimerInfo(id, static_cast<int>(timer.intervalMs), timer.type));
    return timers;
}

int CEpollEventDispatcher::remainingTime(int timerId) {
    const auto found = m_timers.find(timerId);
    if (found == m_timers.end())
        return -1;
    // An overdue timer reports 0; 1.2 ms left reports 2.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(found->second.due - Clock::now());
    return static_cast<int>(std::max<qint64>(0, left.count()));
}

int CEpollEventDispatcher::FireDueTimers() {
    const Clock::time_point now = Clock::now();
    // Only the timers due now, each once: one that a handler starts or restarts waits for the next turn.
    std::vector<int> due;
    for (auto entry = m_timersByDue.begin(); entry != m_timersByDue.end() && entry->first <= now; ++entry)
        due.push_back(entry->second);
    int fired = 0;
    for (const int timerId : due) {
        const auto found = m_timers.find(timerId);
        // A timer whose handler is still running (reached again through a nested event loop) is
        // skipped, and so is one that an earlier handler of this turn moved to a later time.
        if (found == m_timers.end() || found->second.firing || found->second.due > now)
            continue;
        Timer& timer = found->second;
        const auto interval = std::chrono::milliseconds(timer.intervalMs);
        // A timer that fell behind keeps its pace from now instead of firing for every period it missed.
        const Clock::time_point next = timer.due + interval > now ? timer.due + interval : now + interval;
        Schedule(timerId, timer, next);
        timer.firing = true;
        QTimerEvent event(timerId);
        QCoreApplication::sendEvent(timer.object, &event);
        ++fired;
        // The handler may have stopped it.
        if (const auto after = m_timers.find(timerId); after != m_timers.end())
            after->second.firing = false;
    }
    return fired;
}
