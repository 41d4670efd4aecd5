// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLineControlEndpoint.h"

#include "PortSharing.h"
#include "UnixSocket.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Requests taken from one client per wake-up, so that a client that floods cannot hold the thread.
constexpr int RequestsPerTurn = 8;

bool KnownOp(std::uint32_t op) {
    return op >= TOLVEX_LINE_GET_FORMAT && op <= TOLVEX_LINE_BREAK;
}

// A socket a dead run left may be replaced; any other entry is someone else's.
bool MayServeAt(const std::filesystem::path& path) {
    struct stat existing {};
    if (lstat(path.c_str(), &existing) != 0)
        return errno == ENOENT;
    return S_ISSOCK(existing.st_mode);
}

} // namespace

struct CLineControlEndpoint::State {
    struct Client {
        int fd;
        CReadinessSet::WatchId watch;
        tolvex_line_message pending;
        std::size_t filled;
    };

    std::shared_ptr<CReadinessSet> readiness;
    Handler* handler = nullptr;
    std::filesystem::path path;
    ino_t inode = 0;
    std::mutex mutex;
    bool closed = false;
    int listenFd = -1;
    CReadinessSet::WatchId listenWatch = 0;
    std::map<ClientId, Client> clients;
    ClientId lastId = 0;

    // Called with `mutex` held.
    void DropLocked(ClientId id) {
        auto found = clients.find(id);
        if (found == clients.end())
            return;
        readiness->Remove(found->second.watch);
        close(found->second.fd);
        clients.erase(found);
    }

    void OnListenReady(const std::shared_ptr<State>& self) {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        for (;;) {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            if (clients.size() >= MaxClients) {
                close(fd);
                continue;
            }
            const ClientId id = ++lastId;
            const CReadinessSet::WatchId watch =
                readiness->Add(fd, EPOLLIN, [weak = std::weak_ptr(self), id](std::uint32_t events) {
                    if (const std::shared_ptr<State> state = weak.lock())
                        state->OnClientReady(id, events);
                });
            if (watch == 0) {
                close(fd);
                continue;
            }
            clients.emplace(id, Client{fd, watch, {}, 0});
        }
    }

    void OnClientReady(ClientId id, std::uint32_t events) {
        std::vector<tolvex_line_message> requests;
        bool gone = false;
        Handler* target = nullptr;
        {
            std::lock_guard lock(mutex);
            auto found = clients.find(id);
            if (closed || found == clients.end())
                return;
            target = handler;
            Client& client = found->second;
            auto* bytes = reinterpret_cast<unsigned char*>(&client.pending);
            while (requests.size() < RequestsPerTurn) {
                const ssize_t n = recv(client.fd, bytes + client.filled,
                                       sizeof client.pending - client.filled, MSG_DONTWAIT);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    // A hang-up with nothing left to read: the client is gone.
                    gone = (events & (EPOLLHUP | EPOLLERR)) != 0;
                    break;
                }
                if (n <= 0) {
                    gone = true;
                    break;
                }
                client.filled += static_cast<std::size_t>(n);
                if (client.filled < sizeof client.pending)
                    continue;
                client.filled = 0;
                if (client.pending.magic != TOLVEX_LINE_MAGIC || !KnownOp(client.pending.op)) {
                    gone = true;
                    break;
                }
                requests.push_back(client.pending);
            }
            if (gone)
                DropLocked(id);
        }
        for (const tolvex_line_message& request : requests)
            target->OnLineRequest(id, request);
        if (gone)
            target->OnLineClientGone(id);
    }
};

CLineControlEndpoint::CLineControlEndpoint(std::shared_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<CLineControlEndpoint> CLineControlEndpoint::Open(const std::filesystem::path& path,
                                                                 const std::string& devicePath,
                                                                 std::shared_ptr<CReadinessSet> readiness,
                                                                 Handler& handler) {
    // Made under a name of its own and given its access before it takes the endpoint's name, so that it
    // is never reachable with wider access than the port's.
    std::filesystem::path staging = path;
    staging += ".new";
    const std::optional<sockaddr_un> address = UnixSocketAddress(path);
    const std::optional<sockaddr_un> stagingAddress = UnixSocketAddress(staging);
    struct stat device {};
    if (!address || !stagingAddress) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    if (stat(devicePath.c_str(), &device) != 0)
        return nullptr;
    if (!MayServeAt(path) || !MayServeAt(staging)) {
        errno = EEXIST;
        return nullptr;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    unlink(staging.c_str());
    const bool shared = PortSharing::Configured().SharesPorts();
    struct stat made {};
    bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&*stagingAddress), sizeof *stagingAddress) == 0;
    if (ok)
        ok = (!shared || chown(staging.c_str(), static_cast<uid_t>(-1), device.st_gid) == 0) &&
             chmod(staging.c_str(), shared ? 0660 : 0600) == 0 && listen(fd, 16) == 0 &&
             lstat(staging.c_str(), &made) == 0 && rename(staging.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        unlink(staging.c_str());
        close(fd);
        errno = error;
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->readiness = std::move(readiness);
    state->handler = &handler;
    state->path = path;
    state->inode = made.st_ino;
    state->listenFd = fd;
    std::unique_ptr<CLineControlEndpoint> endpoint(new CLineControlEndpoint(state));
    state->listenWatch = state->readiness->Add(fd, EPOLLIN, [weak = std::weak_ptr(state)](std::uint32_t) {
        if (const std::shared_ptr<State> self = weak.lock())
            self->OnListenReady(self);
    });
    if (state->listenWatch == 0)
        return nullptr;
    return endpoint;
}

CLineControlEndpoint::~CLineControlEndpoint() {
    std::lock_guard lock(m_state->mutex);
    m_state->closed = true;
    while (!m_state->clients.empty())
        m_state->DropLocked(m_state->clients.begin()->first);
    m_state->readiness->Remove(m_state->listenWatch);
    close(m_state->listenFd);
    // Only our own socket goes: someone may have put another in its place.
    struct stat now {};
    if (lstat(m_state->path.c_str(), &now) == 0 && now.st_ino == m_state->inode && S_ISSOCK(now.st_mode))
        unlink(m_state->path.c_str());
}

void CLineControlEndpoint::Send(ClientId client, const tolvex_line_message& message) {
    std::lock_guard lock(m_state->mutex);
    auto found = m_state->clients.find(client);
    if (found == m_state->clients.end())
        return;
    const ssize_t n = send(found->second.fd, &message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n != static_cast<ssize_t>(sizeof message))
        m_state->DropLocked(client);
}
