// SPDX-License-Identifier: GPL-3.0-or-later
#include "CEpollEventDispatcher.h"
#include "CReadinessSet.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A thread whose event loop is the dispatcher under test; work is handed to it as queued calls.
class EpollThread {
public:
    // The dispatcher has to be installed before start(), and the thread takes ownership of it; the
    // context object is moved so that queued calls made on it run on this thread.
    EpollThread() {
        m_thread.setEventDispatcher(new CEpollEventDispatcher);
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~EpollThread() {
        m_thread.quit();
        // quit() only asks the loop to return; the wait gives it ten seconds, so a dispatcher that
        // never wakes from its wait fails the test instead of hanging it.
        EXPECT_TRUE(m_thread.wait(10000)) << "the loop did not end when asked to";
    }
    // Returns at once and the work runs later on the loop thread, so anything it captures by
    // reference must outlive that run.
    template <typename Work> void Run(Work work) {
        QMetaObject::invokeMethod(&m_context, std::move(work), Qt::QueuedConnection);
    }
    // Runs `work` on the thread and waits until it has run.
    template <typename Work> void RunAndWait(Work work) {
        // Atomic because the loop thread sets it while the test thread polls it.
        std::atomic<bool> done = false;
        Run([&] {
            work();
            done = true;
        });
        ASSERT_TRUE(WaitFor([&] { return done.load(); }, 10000));
    }

private:
    QThread m_thread;
    QObject m_context;
};

// What the thread's handlers saw, read by the test's thread.
class Record {
public:
    void Add(std::string entry) {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    // Returns a copy taken under the lock, so the test thread can search it while handlers go on
    // adding entries.
    std::vector<std::string> Entries() const {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    // Counts in that snapshot; an entry added after the copy is not counted.
    std::size_t Count(const std::string& entry) const {
        const auto entries = Entries();
        return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), entry));
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

TEST(EpollEventDispatcherTest, ReadinessWatchesAndBothNotifiersOfOneSocketAreServedByTheThreadsOneWait) {
    EpollThread thread;
    Record record;
    std::array<int, 2> pipe{}, pair{};
    ASSERT_EQ(::pipe2(pipe.data(), O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair.data()), 0);
    std::shared_ptr<CReadinessSet> set;
    CReadinessSet::WatchId watch = 0;
    std::unique_ptr<QSocketNotifier> reading, writing;
    // The set and both notifiers are made on the loop thread, because each belongs to the thread
    // that creates it.
    thread.RunAndWait([&] {
        set = CReadinessSet::ForThisThread();
        const auto* loop = dynamic_cast<CEpollEventDispatcher*>(QAbstractEventDispatcher::instance());
        // The set handed out for the thread must be the one the dispatcher itself waits on; a
        // separate set would need a wait of its own.
        record.Add(loop && loop->ReadinessSet() == set ? "the loop's own set" : "another set");
        // Edge-triggered, so the handler reads until the pipe is empty; a byte left behind would
        // not be reported again.
        watch = set->Add(pipe[0], EPOLLIN | EPOLLET, [&](std::uint32_t) {
            char byte;
            while (::read(pipe[0], &byte, 1) == 1)
                record.Add("watch");
        });
        // Level-triggered: each activation reads until the socket has no data left.
        reading = std::make_unique<QSocketNotifier>(pair[0], QSocketNotifier::Read);
        QObject::connect(reading.get(), &QSocketNotifier::activated, [&] {
            char byte;
            while (::read(pair[0], &byte, 1) == 1)
                record.Add("read");
        });
        // Writable at once; it leaves after its first report, the reading notifier of the same socket stays.
        writing = std::make_unique<QSocketNotifier>(pair[0], QSocketNotifier::Write);
        QObject::connect(writing.get(), &QSocketNotifier::activated, [&] {
            record.Add("write");
            // Disabling inside its own handler stops write reports on the same descriptor that the
            // reading notifier keeps using.
            writing->setEnabled(false);
        });
    });
    EXPECT_EQ(record.Count("the loop's own set"), 1u);
    ASSERT_TRUE(WaitFor([&] { return record.Count("write") == 1; }));
    // Each round adds one byte to each descriptor and waits for both counts to reach the round; in
    // round 2, for example, there are two "watch" and two "read" entries.
    for (std::size_t round = 1; round <= 3; ++round) {
        ASSERT_EQ(::write(pipe[1], "p", 1), 1);
        ASSERT_EQ(::write(pair[1], "s", 1), 1);
        ASSERT_TRUE(WaitFor([&] { return record.Count("watch") == round && record.Count("read") == round; }));
    }
    // A notifier still watched would have been reported on every one of those turns.
    EXPECT_EQ(record.Count("write"), 1u);
    // Teardown runs on the loop thread that made the notifiers and the watch, and it runs before
    // the descriptors are closed below.
    thread.RunAndWait([&] {
        reading.reset();
        writing.reset();
        set->Remove(watch);
        set.reset();
    });
    for (int fd : {pipe[0], pipe[1], pair[0], pair[1]})
        ::close(fd);
}

TEST(EpollEventDispatcherTest, TimersFireInTheOrderTheyAreDueAndNotAgainFromANestedLoop) {
    EpollThread thread;
    Record record;
    std::unique_ptr<QTimer> repeating;
    thread.RunAndWait([&] {
        // Started in the order 300, 100, 200, but expected to fire as 100, 200, 300.
        for (const int ms : {300, 100, 200})
            QTimer::singleShot(ms, [&record, ms] { record.Add(std::to_string(ms)); });
        repeating = std::make_unique<QTimer>();
        repeating->setInterval(20);
        QObject::connect(repeating.get(), &QTimer::timeout, [&] {
            record.Add("repeating");
            // Only the first timeout enters the 150 ms nested loop, during which later 20 ms shots
            // of the same timer fall due.
            if (record.Count("repeating") == 1) {
                // Its own next shots fall due while this loop runs; they must wait for this shot to end.
                QEventLoop nested;
                // The quit timer is parented to the nested loop, so it goes away with the loop.
                QTimer::singleShot(150, &nested, &QEventLoop::quit);
                nested.exec();
                record.Add("nested loop ended");
            }
            // The third timeout stops the timer, so any later "repeating" entry would come from a
            // timer that had already been stopped.
            if (record.Count("repeating") == 3)
                repeating->stop();
        });
        repeating->start();
    });
    // The 300 ms shot is the last one due, so it waits for all three single shots.
    ASSERT_TRUE(WaitFor([&] { return record.Count("300") == 1 && record.Count("repeating") == 3; }, 10000));
    // A stopped timer that still fired would show up before this one.
    std::atomic<bool> later = false;
    // A fresh 100 ms shot that fires later than any stray tick of the stopped timer would be due.
    thread.Run([&] { QTimer::singleShot(100, [&] { later = true; }); });
    ASSERT_TRUE(WaitFor([&] { return later.load(); }, 10000));
    thread.RunAndWait([&] { repeating.reset(); });

    const auto entries = record.Entries();
    std::vector<std::string> singleShots;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(singleShots),
                 [](const std::string& entry) { return entry[0] >= '1' && entry[0] <= '3'; });
    EXPECT_EQ(singleShots, (std::vector<std::string>{"100", "200", "300"}));
    ASSERT_GE(entries.size(), 3u);
    // The first 20 ms tick comes before the 100 ms shot.
    EXPECT_EQ(entries.front(), "repeating");
    const auto ended = std::find(entries.begin(), entries.end(), "nested loop ended");
    ASSERT_NE(ended, entries.end());
    // Only one "repeating" entry comes before the nested loop ends, so the timer did not fire
    // again inside its own handler.
    EXPECT_EQ(std::count(entries.begin(), ended, "repeating"), 1);
    EXPECT_EQ(record.Count("repeating"), 3u);
}

// Wake-ups asked for at once from many threads are folded into one; none of the calls may be left waiting.
TEST(EpollEventDispatcherTest, CallsFromManyThreadsAtOnceAllReachTheWaitingLoop) {
    EpollThread thread;
    constexpr int Senders = 4;
    constexpr int CallsEach = 2000;
    std::atomic<int> arrived = 0;
    std::vector<std::thread> senders;
    // Four senders queue 2000 calls each, so 8000 increments are expected.
    for (int i = 0; i < Senders; ++i)
        senders.emplace_back([&] {
            for (int call = 0; call < CallsEach; ++call)
                thread.Run([&] { ++arrived; });
        });
    // All calls are queued before the wait starts; only the loop's handling of them is timed.
    for (auto& sender : senders)
        sender.join();
    EXPECT_TRUE(WaitFor([&] { return arrived.load() == Senders * CallsEach; }, 10000)) << arrived.load();
}

} // namespace
