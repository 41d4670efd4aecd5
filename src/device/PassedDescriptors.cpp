// SPDX-License-Identifier: GPL-3.0-or-later
#include "PassedDescriptors.h"

#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

// Closes what it is given, one after the other, for as long as the program runs: a close that hangs holds
// up only the ones after it.
class Closer {
public:
    static Closer& Instance() {
        static Closer* closer = new Closer; // lives until the process ends: its thread may be in a close
        return *closer;
    }
    void Close(int fd) {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(fd);
        m_wake.notify_one();
    }
    std::size_t Waiting() {
        std::lock_guard lock(m_mutex);
        return m_waiting.size() + (m_closing ? 1 : 0);
    }

private:
    Closer() {
        std::thread([this] { Run(); }).detach();
    }
    void Run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_waiting.empty(); });
            const int fd = m_waiting.front();
            m_waiting.pop_front();
            m_closing = true;
            lock.unlock();
            ::close(fd);
            lock.lock();
            m_closing = false;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<int> m_waiting;
    bool m_closing = false;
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
    Closer::Instance().Close(fd);
}

std::size_t PassedDescriptorsWaitingToClose() {
    return Closer::Instance().Waiting();
}
