// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OwnedFd.h"
#include "WaitFor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>

// The socket systemd gives a Type=notify service in NOTIFY_SOCKET, bound by the test; every datagram the
// program sends is kept as one text.
class NotifySocket {
public:
    explicit NotifySocket(const std::filesystem::path& path)
        : m_socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        m_bound = ::bind(m_socket.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    bool IsBound() const { return m_bound; }

    // Waits until a message received so far equals `message`.
    bool WaitForMessage(const std::string& message, int timeoutMs = 20000) {
        return WaitFor([&] { return Index(message) >= 0; }, timeoutMs);
    }
    // Where the message is among those received; -1 when it is not.
    int Index(const std::string& message) {
        Receive();
        const auto found = std::find(m_messages.begin(), m_messages.end(), message);
        return found == m_messages.end() ? -1 : static_cast<int>(found - m_messages.begin());
    }
    int Count(const std::string& message) {
        Receive();
        return static_cast<int>(std::count(m_messages.begin(), m_messages.end(), message));
    }
    std::string All() {
        Receive();
        std::string all;
        for (const std::string& message : m_messages)
            all += message + "|";
        return all;
    }
    // Forgets what was received, for a program started again on the same socket.
    void Forget() {
        Receive();
        m_messages.clear();
    }

private:
    void Receive() {
        char buffer[4096];
        ssize_t size;
        while ((size = ::recv(m_socket.Fd(), buffer, sizeof buffer, 0)) > 0)
            m_messages.emplace_back(buffer, static_cast<std::size_t>(size));
    }

    OwnedFd m_socket;
    bool m_bound = false;
    std::vector<std::string> m_messages;
};
