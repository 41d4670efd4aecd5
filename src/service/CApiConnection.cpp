// SPDX-License-Identifier: GPL-3.0-or-later
#include "CApiConnection.h"

#include "ApiRequestLine.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CApiConnection::CApiConnection(QObject* parent) : QObject(parent) {}

CApiConnection::~CApiConnection() {
    Close();
}

// Any earlier socket is closed first, and a fresh reader drops the bytes of any half-read line.
// When the connect fails, its status is returned and the object stays closed.
ApiSocketTarget::Connection CApiConnection::Open(const ApiSocketTarget& target) {
    Close();
    ApiSocketTarget::Connection connection = target.Connect();
    if (connection.status != ApiSocketTarget::Connection::Status::Connected)
        return connection;
    m_socket = connection.fd;
    m_reader = ApiLineReader();
    m_notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    // A failed or too-long read calls Broken, which answers the waiting handlers and emits Closed.
    // The lines read are then handed on.
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        if (!ReadAvailable())
            Broken();
        DeliverLines();
    });
    return connection;
}

void CApiConnection::Close() {
    if (m_notifier) {
        // The notifier is disabled at once, so no further activation arrives. It is deleted from
        // the event loop, because Close may run inside its own activated signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_lines.clear();
}

bool CApiConnection::Send(QJsonObject& request, int passedFile) {
    if (m_socket < 0)
        return false;
    // Ids count up from 1 for each connection object and are not reset by Open. AwaitReply and
    // m_waiting match a reply to its request by this id.
    request.insert("id", m_nextId++);
    return api_request::SendLine(m_socket, request, passedFile);
}

// Reads without blocking until EAGAIN. Each complete line is parsed as JSON, and a line that is
// not a JSON object becomes an empty object. Returns false on end of stream, on an error, or on a
// line over the reader's limit.
bool CApiConnection::ReadAvailable() {
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (count == 0)
            return false;
        bool tooLong = false;
        for (const QByteArray& line : m_reader.Add(buffer, static_cast<std::size_t>(count), tooLong))
            m_lines.push_back(QJsonDocument::fromJson(line).object());
        if (tooLong)
            return false;
    }
}

// Lines that are not this reply stay queued, in order, for DeliverLines. One 10-second deadline
// covers all the polls. A timeout or a closed socket gives nullopt.
std::optional<QJsonObject> CApiConnection::AwaitReply(qint64 id) {
    const QDeadlineTimer deadline(ReplyWaitMs);
    for (;;) {
        for (auto line = m_lines.begin(); line != m_lines.end(); ++line) {
            if (line->contains("ok") && line->value("id").toInteger() == id) {
                QJsonObject reply = *line;
                m_lines.erase(line);
                return reply;
            }
        }
        pollfd readable{m_socket, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || !ReadAvailable())
            return std::nullopt;
    }
}

QJsonObject CApiConnection::Call(QJsonObject request) {
    if (!Send(request)) {
        Broken();
        return api_request::BrokenReply();
    }
    std::optional<QJsonObject> reply = AwaitReply(request.value("id").toInteger());
    // Events and other replies that arrived during the wait are delivered later from the event
    // loop, with at most one delivery queued at a time.
    if (!m_lines.empty() && !m_deliveryQueued) {
        m_deliveryQueued = true;
        QMetaObject::invokeMethod(this, &CApiConnection::DeliverLines, Qt::QueuedConnection);
    }
    // No reply in time counts as the instance being gone. The connection is broken, so posted
    // requests get failed replies too.
    if (!reply) {
        Broken();
        return api_request::BrokenReply();
    }
    return *reply;
}

void CApiConnection::Post(QJsonObject request, ReplyHandler handler) {
    Post(std::move(request), -1, std::move(handler));
}

void CApiConnection::Post(QJsonObject request, int passedFile, ReplyHandler handler) {
    // The handler gets its failed reply before Broken runs; it was never put in m_waiting, so it
    // is not answered twice.
    if (!Send(request, passedFile)) {
        handler(api_request::BrokenReply());
        Broken();
        return;
    }
    m_waiting.emplace(request.value("id").toInteger(), std::move(handler));
}

void CApiConnection::DeliverLines() {
    // Cleared first, so a Call made by a handler below can queue another delivery.
    m_deliveryQueued = false;
    // A handler may call again, which reads more lines: each is taken off before it is handed on.
    while (!m_lines.empty()) {
        const QJsonObject line = m_lines.front();
        m_lines.pop_front();
        if (!line.contains("ok")) {
            emit EventArrived(line);
            continue;
        }
        const auto waiting = m_waiting.find(line.value("id").toInteger());
        // A reply that no handler waits for is dropped.
        if (waiting == m_waiting.end())
            continue;
        ReplyHandler handler = std::move(waiting->second);
        m_waiting.erase(waiting);
        handler(line);
    }
}

void CApiConnection::Broken() {
    // With the socket already gone, nothing is closed again and Closed is not emitted again.
    if (m_socket < 0)
        return;
    Close();
    // Requests that will never be answered are answered as failed.
    std::map<qint64, ReplyHandler> waiting;
    // Swapped out before the handlers run, since a handler may Open or Post again and fill
    // m_waiting anew.
    waiting.swap(m_waiting);
    for (auto& [id, handler] : waiting)
        handler(api_request::BrokenReply());
    emit Closed();
}
