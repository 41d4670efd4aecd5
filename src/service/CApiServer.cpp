// SPDX-License-Identifier: GPL-3.0-or-later
#include "CApiServer.h"

#include "PassedDescriptors.h"
#include "UnixSocket.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Connections taken per wake-up, so that a crowd cannot hold the event loop.
constexpr int AcceptsPerWakeUp = 32;
// Most supplementary groups a peer's credentials are looked through for the admin group.
constexpr std::size_t MaxPeerGroups = 1024;

// Builds the compact reply {"ok":false,"error":{...}} without a newline; Send appends one, and the
// refusal in AcceptClients appends its own because it does not go through Send.
QByteArray ErrorLine(const char* code, const char* message) {
    const QJsonObject error{{"code", QLatin1String(code)}, {"message", QLatin1String(message)}};
    return QJsonDocument(QJsonObject{{"ok", false}, {"error", error}}).toJson(QJsonDocument::Compact);
}

} // namespace

// The socket file is 0660 only when an admin group is set, otherwise 0600. On any failure m_fd
// stays -1 and m_error keeps the errno, so IsListening is false and the destructor leaves the path
// alone.
CApiServer::CApiServer(const std::filesystem::path& folder, Access access, QObject* parent)
    : QObject(parent), m_path(folder / SocketName), m_access(access) {
    const BoundUnixSocket bound =
        BindUnixSocket(SOCK_STREAM, m_path, m_access.adminGroup ? 0660 : 0600, m_access.adminGroup);
    if (bound.fd < 0) {
        m_error = bound.error;
        return;
    }
    // A failed listen undoes the bind by removing the socket file and closing the descriptor, so
    // nothing is left behind.
    if (::listen(bound.fd, MaxClients) != 0) {
        m_error = errno;
        ::unlink(m_path.c_str());
        ::close(bound.fd);
        return;
    }
    m_fd = bound.fd;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &CApiServer::AcceptClients);
}

// Clients still connected are closed without m_onClosed, and their notifiers are deleted at once
// rather than with deleteLater.
CApiServer::~CApiServer() {
    while (!m_clients.empty()) {
        Client& client = m_clients.begin()->second;
        delete client.readNotifier;
        delete client.writeNotifier;
        ::close(client.fd);
        m_clients.erase(m_clients.begin());
    }
    if (m_fd < 0)
        return;
    m_notifier.reset();
    ::close(m_fd);
    ::unlink(m_path.c_str());
}

// Uses the kernel's record of the peer's credentials. Root and this process's own uid always pass;
// otherwise only an admin group lets a peer in, matched first against its primary gid, then
// against its supplementary groups. Any failing getsockopt refuses the peer.
bool CApiServer::MayConnect(int fd) const {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    if (peer.uid == 0 || peer.uid == getuid())
        return true;
    if (!m_access.adminGroup)
        return false;
    if (peer.gid == *m_access.adminGroup)
        return true;
    std::vector<gid_t> groups(MaxPeerGroups);
    socklen_t groupBytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &groupBytes) != 0)
        return false;
    // The kernel reports how many bytes it wrote, so the vector is cut to the groups present: 12
    // bytes with a 4-byte gid_t leave 3 entries.
    groups.resize(groupBytes / sizeof(gid_t));
    return std::find(groups.begin(), groups.end(), *m_access.adminGroup) != groups.end();
}

// Takes at most AcceptsPerWakeUp connections and stops early once accept4 fails, which is how an
// empty backlog ends the loop; connections still waiting keep the listening socket readable for a
// later wake-up.
void CApiServer::AcceptClients() {
    for (int count = 0; count < AcceptsPerWakeUp; ++count) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (!MayConnect(fd)) {
            ::close(fd);
            continue;
        }
        if (ClientCount() >= MaxClients) {
            const QByteArray refusal =
                ErrorLine("too_many_clients", "Too many clients are connected; try again later.") + '\n';
            // A fresh socket's buffer takes it whole; what it does not take is not waited for.
            [[maybe_unused]] const ssize_t sent =
                ::send(fd, refusal.constData(), refusal.size(), MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        // Ids only grow and are never reused, so a late call holding the id of a dropped client
        // finds no entry rather than a newer client.
        const ClientId id = m_nextId++;
        Client& client = m_clients[id];
        client.fd = fd;
        client.readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        client.writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        // A connected socket is nearly always writable, so this notifier is on only while
        // WriteClient leaves bytes unsent.
        client.writeNotifier->setEnabled(false);
        connect(client.readNotifier, &QSocketNotifier::activated, this, [this, id] { ReadClient(id); });
        connect(client.writeNotifier, &QSocketNotifier::activated, this, [this, id] { WriteClient(id); });
    }
}

// One receive of at most ReadPerWakeUp bytes per wake-up; data left in the socket keeps it
// readable. A closing client is not read, so no new request starts while its last replies drain.
void CApiServer::ReadClient(ClientId id) {
    auto found = m_clients.find(id);
    if (found == m_clients.end() || found->second.closing)
        return;
    std::vector<char> buffer(ReadPerWakeUp);
    Client& client = found->second;
    OwnedDescriptors received;
    bool truncated = false;
    const ssize_t length =
        ReceiveWithDescriptors(client.fd, buffer.data(), buffer.size(), received, truncated);
    if (length == 0)
        return ReadEnded(id);
    if (length < 0 && errno != EAGAIN && errno != EINTR) {
        Drop(id);
        return;
    }
    if (length < 0)
        return;
    // Files are counted over the whole line being received: 3 held for a partial line plus 2
    // arriving now make 5, over MaxPassedFiles, and the client is told and closed.
    if (truncated || received.Size() + client.filesOfPartialLine.Size() > MaxPassedFiles) {
        CloseAfterSending(id, ErrorLine("too_many_files", "More files were passed than one request takes."));
        return;
    }
    // Whether this read starts a fresh line or continues one begun earlier; this decides which
    // line the new files belong to.
    const bool beganLine = !client.reader.HasPartialLine();
    bool tooLong = false;
    const std::vector<QByteArray> lines =
        client.reader.Add(buffer.data(), static_cast<std::size_t>(length), tooLong);
    // A read ends with the bytes that carried files, which began a line: the last line begun in it.
    std::vector<OwnedDescriptors> filesOf(lines.size());
    if (!lines.empty())
        filesOf.front() = std::move(client.filesOfPartialLine);
    // Example: with "ab" held and this read bringing "c\nde" plus a file, "abc" gets the held
    // files and the new file waits with "de". A read that only continues an older line gives its
    // files to no line.
    if (client.reader.HasPartialLine() && (beganLine || !lines.empty()))
        client.filesOfPartialLine.Append(std::move(received));
    else if (!lines.empty() && (beganLine || lines.size() > 1))
        filesOf.back().Append(std::move(received));
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // A handler may have closed the client.
        if (!IsConnected(id) || m_clients.at(id).closing)
            return;
        // Looked up afresh for each line, since a handler may have erased the entry.
        Client& current = m_clients.at(id);
        current.filesOfLine = std::move(filesOf[index]);
        if (m_onLine)
            m_onLine(id, lines[index]);
        // Files the handler did not take with TakePassedFile are closed here, so none outlives its
        // request.
        if (IsConnected(id))
            m_clients.at(id).filesOfLine.Close();
    }
    if (tooLong && IsConnected(id))
        CloseAfterSending(id, ErrorLine("line_too_long", "A request line is longer than 64 KiB."));
}

void CApiServer::ReadEnded(ClientId id) {
    Client& client = m_clients.at(id);
    client.readNotifier->setEnabled(false);
    if (m_onReadEnded)
        m_onReadEnded(id);
    else
        CloseWhenSent(id);
}

int CApiServer::TakePassedFile(ClientId id) {
    auto found = m_clients.find(id);
    return found == m_clients.end() ? -1 : found->second.filesOfLine.TakeFirst();
}

// The limit applies only while something is unsent, so an empty queue takes a line of any length.
// Example: with 1048566 bytes unsent, a 20-byte line needs 21 more, 1048587 in all, over
// MaxQueuedBytes, and the client is dropped.
bool CApiServer::Send(ClientId id, const QByteArray& line) {
    auto found = m_clients.find(id);
    if (found == m_clients.end() || found->second.closing)
        return false;
    Client& client = found->second;
    const std::size_t unsent = static_cast<std::size_t>(client.queued.size()) - client.sentOfQueued;
    if (unsent > 0 && unsent + line.size() + 1 > MaxQueuedBytes) {
        Drop(id);
        return false;
    }
    client.queued.append(line).append('\n');
    WriteClient(id);
    return IsConnected(id);
}

std::size_t CApiServer::QueuedBytes(ClientId id) const {
    const auto found = m_clients.find(id);
    if (found == m_clients.end())
        return 0;
    return static_cast<std::size_t>(found->second.queued.size()) - found->second.sentOfQueued;
}

void CApiServer::CloseAfterSending(ClientId id, const QByteArray& lastLine) {
    if (Send(id, lastLine))
        CloseWhenSent(id);
}

// Setting closing makes Send refuse and ReadClient ignore the client; WriteClient then drops it
// once the queue is empty, at once if nothing is queued.
void CApiServer::CloseWhenSent(ClientId id) {
    auto found = m_clients.find(id);
    if (found == m_clients.end() || found->second.closing)
        return;
    Client& client = found->second;
    client.closing = true;
    client.readNotifier->setEnabled(false);
    WriteClient(id);
}

// Writes until the kernel takes no more. EAGAIN or EINTR leaves the rest for the write notifier; a
// zero-byte send or any other error drops the client. MSG_NOSIGNAL turns a vanished peer into an
// error return instead of SIGPIPE.
void CApiServer::WriteClient(ClientId id) {
    auto found = m_clients.find(id);
    if (found == m_clients.end())
        return;
    Client& client = found->second;
    while (client.sentOfQueued < static_cast<std::size_t>(client.queued.size())) {
        const ssize_t sent = ::send(client.fd, client.queued.constData() + client.sentOfQueued,
                                    client.queued.size() - client.sentOfQueued, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        if (sent <= 0) {
            Drop(id);
            return;
        }
        client.sentOfQueued += static_cast<std::size_t>(sent);
    }
    const bool empty = client.sentOfQueued == static_cast<std::size_t>(client.queued.size());
    if (empty) {
        client.queued.clear();
        client.sentOfQueued = 0;
        if (client.closing) {
            Drop(id);
            return;
        }
    } else if (client.sentOfQueued >= MaxQueuedBytes / 2) {
        // Keeps the buffer from holding what was sent long ago.
        client.queued.remove(0, static_cast<qsizetype>(client.sentOfQueued));
        client.sentOfQueued = 0;
    }
    client.writeNotifier->setEnabled(!empty);
}

void CApiServer::Drop(ClientId id) {
    auto found = m_clients.find(id);
    if (found == m_clients.end())
        return;
    Client& client = found->second;
    // The notifier that called may still be on the stack.
    client.readNotifier->setEnabled(false);
    client.writeNotifier->setEnabled(false);
    client.readNotifier->deleteLater();
    client.writeNotifier->deleteLater();
    ::close(client.fd);
    // Erased before m_onClosed runs, so the handler sees IsConnected false and any Send it makes
    // returns false.
    m_clients.erase(found);
    if (m_onClosed)
        m_onClosed(id);
}
