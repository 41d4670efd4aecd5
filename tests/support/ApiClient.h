// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OwnedFd.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A client of the program's control socket: one JSON object per line each way.
class ApiClient {
public:
    // Connects to the socket; IsOpen() tells whether it worked.
    explicit ApiClient(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.Fd() >= 0 &&
            ::connect(fd.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            m_fd = std::move(fd);
    }

    bool IsOpen() const { return m_fd.Fd() >= 0; }
    int Fd() const { return m_fd.Fd(); }

    bool SendLine(const std::string& line) {
        const std::string bytes = line + "\n";
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t count = ::send(m_fd.Fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            sent += static_cast<std::size_t>(count);
        }
        return true;
    }
    bool Send(const QJsonObject& request) {
        return SendLine(QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString());
    }

    // The next line, without its '\n'; nullopt when the connection closed or nothing came in time.
    std::optional<std::string> ReadLine(int timeoutMs = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd ready{m_fd.Fd(), POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[65536];
            const ssize_t count = ::recv(m_fd.Fd(), chunk, sizeof chunk, 0);
            if (count <= 0) {
                m_closed = true;
                return std::nullopt;
            }
            m_buffer.append(chunk, static_cast<std::size_t>(count));
        }
    }
    // The next line as a JSON object; an empty object when none came.
    QJsonObject Read(int timeoutMs = 20000) {
        const std::optional<std::string> line = ReadLine(timeoutMs);
        return line ? QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object() : QJsonObject{};
    }
    // Sends the request and reads the reply, skipping events a watching client is sent meanwhile.
    QJsonObject Call(const QJsonObject& request, int timeoutMs = 30000) {
        if (!Send(request))
            return {};
        for (;;) {
            QJsonObject reply = Read(timeoutMs);
            if (!reply.contains("event"))
                return reply;
        }
    }
    // Whether the program closed the connection (all it sent before is read and dropped).
    bool WaitClosed(int timeoutMs = 20000) {
        while (!m_closed && ReadLine(timeoutMs))
            ;
        return m_closed;
    }

private:
    OwnedFd m_fd;
    std::string m_buffer;
    bool m_closed = false;
};
