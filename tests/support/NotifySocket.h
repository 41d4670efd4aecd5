// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OwnedFd.h"
#include "WaitFor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <vector>

// The socket systemd gives a Type=notify service in NOTIFY_SOCKET, bound by the test; every datagram the
// program sends is kept as one text. A thread takes them as they come, as systemd does: the kernel queues
// only a few unread datagrams on a socket (net.unix.max_dgram_qlen), and a program telling more waits.
class NotifySocket {
public:
    explicit NotifySocket(const std::filesystem::path& path)
        : m_socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)),
          m_stop(::eventfd(0, EFD_CLOEXEC)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        m_bound = ::bind(m_socket.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (m_bound && m_stop.IsOpen())
            m_reader = std::thread([this] { Read(); });
    }
    ~NotifySocket() {
        if (!m_reader.joinable())
            return;
        const std::uint64_t one = 1;
        while (::write(m_stop.Fd(), &one, sizeof one) < 0 && errno == EINTR)
            ;
        m_reader.join();
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool IsBound() const { return m_bound && m_reader.joinable(); }

    // Waits until a message received so far equals `message`.
    bool WaitForMessage(const std::string& message, int timeoutMs = 20000) {
        return WaitFor([&] { return Index(message) >= 0; }, timeoutMs);
    }
    // Where the message is among those received; -1 when it is not.
    int Index(const std::string& message) {
        std::lock_guard lock(m_mutex);
        const auto found = std::find(m_messages.begin(), m_messages.end(), message);
        return found == m_messages.end() ? -1 : static_cast<int>(found - m_messages.begin());
    }
    int Count(const std::string& message) {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count(m_messages.begin(), m_messages.end(), message));
    }
    std::string All() {
        std::lock_guard lock(m_mutex);
        std::string all;
        for (const std::string& message : m_messages)
            all += message + "|";
        return all;
    }
    // Forgets what was sent so far, queued or taken, for a program started again on the same socket.
    void Forget() {
        std::lock_guard lock(m_mutex);
        ReceiveQueued();
        m_messages.clear();
    }

private:
    void Read() {
        pollfd waits[2] = {{m_socket.Fd(), POLLIN, 0}, {m_stop.Fd(), POLLIN, 0}};
        while (::poll(waits, 2, -1) >= 0 || errno == EINTR) {
            if (waits[1].revents != 0)
                return;
            std::lock_guard lock(m_mutex);
            ReceiveQueued();
        }
    }
    void ReceiveQueued() {
        char buffer[4096];
        ssize_t size;
        while ((size = ::recv(m_socket.Fd(), buffer, sizeof buffer, 0)) > 0)
            m_messages.emplace_back(buffer, static_cast<std::size_t>(size));
    }

    OwnedFd m_socket;
    OwnedFd m_stop;
    bool m_bound = false;
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::thread m_reader;
};
