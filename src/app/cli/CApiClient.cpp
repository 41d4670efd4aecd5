// SPDX-License-Identifier: GPL-3.0-or-later
#include "CApiClient.h"

#include "ApiRequestLine.h"

#include <QJsonDocument>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

// Closes only a socket adopted from a successful Connect.
CApiClient::~CApiClient() {
    if (m_socket >= 0)
        ::close(m_socket);
}

// On success the new descriptor replaces the old one, which is closed first; on any other status
// the old socket stays and the result goes back for the caller to report.
ApiSocketTarget::Connection CApiClient::Connect(const ApiSocketTarget& target) {
    ApiSocketTarget::Connection connection = target.Connect();
    if (connection.status == ApiSocketTarget::Connection::Status::Connected) {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = connection.fd;
    }
    return connection;
}

// Whole buffered lines are served before reading again, so one recv carrying several replies
// yields them one per call. A line that is not a JSON object is dropped. EINTR retries; an error
// or end of stream gives nothing and leaves any partial line in m_pending.
std::optional<QJsonObject> CApiClient::Read() {
    while (true) {
        if (const std::size_t end = m_pending.find('\n'); end != std::string::npos) {
            const QByteArray line = QByteArray::fromStdString(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
            const QJsonDocument document = QJsonDocument::fromJson(line);
            if (document.isObject())
                return document.object();
            continue;
        }
        char buffer[4096];
        const ssize_t count = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        m_pending.append(buffer, static_cast<std::size_t>(count));
    }
}

QJsonObject CApiClient::Request(const QJsonObject& request) {
    return Request(request, -1);
}

// A failed send or a connection closed before a reply both become api_request::BrokenReply, so
// callers always get an object to read the error code from.
QJsonObject CApiClient::Request(const QJsonObject& request, int passedFile) {
    if (!api_request::SendLine(m_socket, request, passedFile))
        return api_request::BrokenReply();
    const std::optional<QJsonObject> reply = Read();
    return reply ? *reply : api_request::BrokenReply();
}
