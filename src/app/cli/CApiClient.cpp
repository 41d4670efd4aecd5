// SPDX-License-Identifier: GPL-3.0-or-later
#include "CApiClient.h"

#include "Paths.h"
#include "UnixSocket.h"

#include <QJsonDocument>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char* GatewaySocket = "/run/tolvex-admin/api.sock";

int ConnectTo(const std::string& path) {
    const std::optional<sockaddr_un> address = UnixSocketAddress(path);
    if (!address)
        return -1;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    int result;
    do {
        result = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

QJsonObject BrokenReply() {
    return QJsonObject{{"ok", false},
                       {"error", QJsonObject{{"code", "failed"},
                                             {"message", "The running Tolvex closed the connection "
                                                         "before it answered."}}}};
}

} // namespace

CApiClient::~CApiClient() {
    if (m_socket >= 0)
        ::close(m_socket);
}

std::vector<std::string> CApiClient::SocketPaths() {
    std::vector<std::string> paths;
    if (const char* named = std::getenv("TOLVEX_API_SOCKET"); named != nullptr && *named != '\0')
        paths.emplace_back(named);
    paths.push_back((tolvex_paths::RuntimeDirectory() / "api.sock").string());
    paths.emplace_back(GatewaySocket);
    return paths;
}

bool CApiClient::Connect() {
    for (const std::string& path : SocketPaths()) {
        m_socket = ConnectTo(path);
        if (m_socket >= 0)
            return true;
    }
    return false;
}

bool CApiClient::Send(const QJsonObject& object) {
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t count = ::send(m_socket, line.constData() + sent,
                                     static_cast<std::size_t>(line.size() - sent), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += count;
    }
    return true;
}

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
    if (!Send(request))
        return BrokenReply();
    const std::optional<QJsonObject> reply = Read();
    return reply ? *reply : BrokenReply();
}
