// SPDX-License-Identifier: GPL-3.0-or-later
#include "PassedTerminals.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

// Descriptors given to the closing thread and not yet closed.
std::atomic<std::size_t> waitingToClose{0};

// Closes what it is given, one after the other, for as long as the program runs: a close that hangs holds
// up only the ones after it.
class CClosingThread {
public:
    static CClosingThread& Instance() {
        static CClosingThread* closer =
            new CClosingThread; // lives until the process ends: its thread may be in a close
        return *closer;
    }
    void Close(int fd) {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(fd);
        m_wake.notify_one();
    }

private:
    CClosingThread() {
        std::thread([this] { Run(); }).detach();
    }
    void Run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_waiting.empty(); });
            const int fd = m_waiting.front();
            m_waiting.pop_front();
            lock.unlock();
            ::close(fd);
            --waitingToClose;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<int> m_waiting;
};

} // namespace

bool IsOpenDescriptorOf(int fd, const PassedDevice& wanted) {
    const int flags = ::fcntl(fd, F_GETFL);
    struct statx node {};
    // The attributes the kernel has, without asking the file system for fresh ones.
    if (flags < 0 || (flags & O_PATH) ||
        ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &node) != 0 ||
        !S_ISCHR(node.stx_mode))
        return false;
    return makedev(node.stx_dev_major, node.stx_dev_minor) == wanted.fileSystem &&
           makedev(node.stx_rdev_major, node.stx_rdev_minor) == wanted.device;
}

void CloseInBackground(int fd) {
    ++waitingToClose;
    CClosingThread::Instance().Close(fd);
}

std::size_t PassedDescriptorsWaitingToClose() {
    return waitingToClose;
}
