// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLineControlEndpoint.h"

#include "PassedTerminals.h"
#include "PortSharing.h"
#include "UnixSocket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Requests taken from one client per wake-up, so that a client that floods cannot hold the thread.
constexpr int RequestsPerTurn = 8;
// Passed descriptors that may wait for the closing thread before new clients are turned away unread (the
// descriptors of a connection closed unread are let go by the kernel, which never waits on their close).
constexpr std::size_t MostWaitingToClose = 64;

bool KnownOp(std::uint32_t op) {
    return op >= TOLVEX_LINE_GET_FORMAT && op <= TOLVEX_LINE_BREAK;
}

// A socket a dead run left may be replaced; any other entry is someone else's.
bool MayServeAt(const std::filesystem::path& path) {
    // lstat judges the entry itself rather than what a symbolic link points at, so a link, even to
    // a socket, is refused; an absent entry is allowed, and any other lstat failure refuses.
    struct stat existing {};
    if (lstat(path.c_str(), &existing) != 0)
        return errno == ENOENT;
    return S_ISSOCK(existing.st_mode);
}

// SO_PEERCRED gives the user of the process that connected; on failure the caller closes the
// connection unread.
std::optional<uid_t> PeerUser(int fd) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

// What one read from a client brought.
struct Received {
    // Negative when recvmsg failed, with `error` holding errno; zero when the client shut its
    // side.
    ssize_t bytes = 0;
    int error = 0;
    std::vector<int> descriptors;
    bool descriptorsCut = false; // more were passed than there was room for
};

// Reads into `into` with room for one passed descriptor: a request carries exactly one.
Received ReceiveSome(int fd, void* into, std::size_t size) {
    Received received;
    iovec part{into, size};
    // There is room for exactly one descriptor; a client that passes more gets MSG_CTRUNC set,
    // which TakePassed counts against it.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_CMSG_CLOEXEC marks passed descriptors close-on-exec from the moment they arrive, so no
    // child started before they are closed inherits them.
    received.bytes = recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (received.bytes < 0) {
        received.error = errno;
        return received;
    }
    received.descriptorsCut = (message.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_RIGHTS)
            continue;
        // The payload length over the size of an int gives the count: for one descriptor,
        // CMSG_LEN(4) minus CMSG_LEN(0) is 4, so one.
        const std::size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int passed = -1;
            // CMSG_DATA need not be aligned for an int, so the descriptor is copied out rather
            // than read through a cast pointer.
            std::memcpy(&passed, CMSG_DATA(item) + i * sizeof(int), sizeof passed);
            received.descriptors.push_back(passed);
        }
    }
    return received;
}

} // namespace

// Shared by the endpoint and the readiness callbacks; the callbacks hold it only weakly, and
// `closed` turns away a callback that locked it just before the endpoint went.
struct CLineControlEndpoint::State {
    struct Client {
        int fd;
        CReadinessSet::WatchId watch;
        uid_t user;
        // The request being read; `filled` is how many of its bytes have arrived, and the next
        // read continues at that offset.
        tolvex_line_message pending;
        std::size_t filled;
        // The port's descriptor came with the request being read.
        bool holdsPort;
        // When it must have sent a whole request; none while it waits for a line change.
        std::optional<Clock::time_point> deadline;
    };

    std::shared_ptr<CReadinessSet> readiness;
    Handler* handler = nullptr;
    std::filesystem::path path;
    // The inode of the socket as made, so the destructor removes only this socket.
    ino_t inode = 0;
    // The port's device numbers, against which each passed descriptor is matched.
    PassedDevice device;
    std::mutex mutex;
    bool closed = false;
    int listenFd = -1;
    CReadinessSet::WatchId listenWatch = 0;
    int timerFd = -1;
    CReadinessSet::WatchId timerWatch = 0;
    // Whether the timer was last set to fire; lets ArmTimerLocked skip the system call when there
    // is nothing to set or clear.
    bool timerArmed = false;
    std::map<ClientId, Client> clients;
    // Counts up from 1, so an id names one client only and a callback for a dropped client finds
    // nothing.
    ClientId lastId = 0;

    // Called with `mutex` held.
    void DropLocked(ClientId id) {
        auto found = clients.find(id);
        if (found == clients.end())
            return;
        // The watch goes before the descriptor is closed, so the set never watches a number that a
        // new open may reuse. The handler is not told here; callers that tell it do so after
        // unlocking.
        readiness->Remove(found->second.watch);
        close(found->second.fd);
        clients.erase(found);
    }

    // Called with `mutex` held: the timer wakes at the earliest deadline, if any.
    void ArmTimerLocked() {
        std::optional<Clock::time_point> earliest;
        for (const auto& [id, client] : clients)
            if (client.deadline && (!earliest || *client.deadline < *earliest))
                earliest = client.deadline;
        itimerspec when{}; // all zero: disarmed
        if (earliest) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::max(*earliest - Clock::now(), Clock::duration(std::chrono::milliseconds(1))));
            // Nanoseconds split into seconds and the rest: 2,500,000,000 ns gives 2 s and
            // 500,000,000 ns.
            when.it_value.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            when.it_value.tv_nsec = static_cast<long>(left.count() % 1000000000);
        }
        if (earliest || timerArmed)
            timerfd_settime(timerFd, 0, &when, nullptr);
        timerArmed = earliest.has_value();
    }

    // Called with `mutex` held.
    bool MayTakeLocked(uid_t user) const {
        // Also turned away while too many passed descriptors wait for the closing thread.
        if (clients.size() >= MaxClients || PassedDescriptorsWaitingToClose() >= MostWaitingToClose)
            return false;
        std::size_t ofUser = 0;
        for (const auto& [id, client] : clients)
            ofUser += client.user == user ? 1 : 0;
        return ofUser < MaxClientsPerUser;
    }

    void OnListenReady(const std::shared_ptr<State>& self) {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        // Accepts until the queue is empty or accept fails otherwise, so one wake-up takes every
        // waiting connection.
        for (;;) {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                break;
            }
            const std::optional<uid_t> user = PeerUser(fd);
            // A connection turned away is closed before anything on it is read.
            if (!user || !MayTakeLocked(*user)) {
                close(fd);
                continue;
            }
            const ClientId id = ++lastId;
            const CReadinessSet::WatchId watch =
                readiness->Add(fd, EPOLLIN, [weak = std::weak_ptr(self), id](std::uint32_t events) {
                    if (const std::shared_ptr<State> state = weak.lock())
                        state->OnClientReady(id, events);
                });
            // A watch id of 0 means the set could not watch the descriptor.
            if (watch == 0) {
                close(fd);
                continue;
            }
            clients.emplace(
                id,
                Client{
                    fd, watch, *user, {}, 0, false, Clock::now() + std::chrono::milliseconds(IdleLimitMs)});
        }
        // Every new deadline is now plus IdleLimitMs, never earlier than one already set, so a
        // timer already armed wakes in time.
        if (!timerArmed)
            ArmTimerLocked();
    }

    // Takes the descriptors a read brought: the one of the port, with the first part of a request, shows
    // that the client holds the port. False when the client passed anything else.
    bool TakePassed(Client& client, const Received& received) {
        // Proper only without truncation and with at most one descriptor.
        bool proper = !received.descriptorsCut && received.descriptors.size() <= 1;
        for (int passed : received.descriptors) {
            // Each passed descriptor is let go either way: the port's is closed here, anything
            // else is handed to the closing thread.
            const bool ofPort = IsOpenDescriptorOf(passed, device);
            if (ofPort)
                close(passed);
            else
                CloseInBackground(passed);
            // The port's descriptor counts only at the first byte of a request and only once for
            // it; one that arrives mid-request, or a second one, makes the read improper.
            proper = proper && ofPort && client.filled == 0 && !client.holdsPort;
        }
        if (proper && !received.descriptors.empty())
            client.holdsPort = true;
        return proper;
    }

    void OnClientReady(ClientId id, std::uint32_t events) {
        // Requests are gathered under the lock and handed to the handler after it is released, so
        // the handler may call Send, which takes the same lock.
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
            // Stops after RequestsPerTurn whole requests even when more is waiting.
            while (requests.size() < RequestsPerTurn) {
                const Received received =
                    ReceiveSome(client.fd, bytes + client.filled, sizeof client.pending - client.filled);
                if (received.error == EINTR)
                    continue;
                if (received.error == EAGAIN || received.error == EWOULDBLOCK) {
                    // A hang-up with nothing left to read: the client is gone.
                    gone = (events & (EPOLLHUP | EPOLLERR)) != 0;
                    break;
                }
                // Zero bytes means the client shut its side; any other error, or an improper
                // descriptor, drops it too.
                if (received.bytes <= 0 || !TakePassed(client, received)) {
                    gone = true;
                    break;
                }
                client.filled += static_cast<std::size_t>(received.bytes);
                if (client.filled < sizeof client.pending)
                    continue;
                // Reset before the checks, so whatever follows starts a new request.
                client.filled = 0;
                if (client.pending.magic != TOLVEX_LINE_MAGIC || !KnownOp(client.pending.op) ||
                    !client.holdsPort) {
                    gone = true;
                    break;
                }
                // The proof of holding the port is spent on one request; the next must bring its
                // own descriptor.
                client.holdsPort = false;
                client.deadline.reset();
                // A client waiting for a line change has no deadline, since its answer may be long
                // in coming; any other request starts a new idle limit.
                if (client.pending.op != TOLVEX_LINE_WAIT_LINES)
                    client.deadline = Clock::now() + std::chrono::milliseconds(IdleLimitMs);
                requests.push_back(client.pending);
            }
            // Requests read before a drop still reach the handler, ahead of OnLineClientGone.
            if (gone)
                DropLocked(id);
            else if (!timerArmed)
                ArmTimerLocked();
        }
        for (const tolvex_line_message& request : requests)
            target->OnLineRequest(id, request);
        if (gone)
            target->OnLineClientGone(id);
    }

    void OnTimer() {
        std::vector<ClientId> late;
        Handler* target = nullptr;
        {
            std::lock_guard lock(mutex);
            if (closed)
                return;
            std::uint64_t expirations = 0;
            (void)!read(timerFd, &expirations, sizeof expirations);
            // The timer is one-shot (no interval), so once it fired it is disarmed.
            timerArmed = false;
            target = handler;
            const Clock::time_point now = Clock::now();
            // Late clients are collected first and dropped afterwards, because DropLocked erases
            // from `clients`.
            for (const auto& [id, client] : clients)
                if (client.deadline && *client.deadline <= now)
                    late.push_back(id);
            for (ClientId id : late)
                DropLocked(id);
            // Re-arms for the deadlines still left, including any the last arming skipped because
            // the timer was already set.
            ArmTimerLocked();
        }
        for (ClientId id : late)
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
    // Both names must fit in a Unix socket address, or it fails with ENAMETOOLONG.
    const std::optional<sockaddr_un> address = UnixSocketAddress(path);
    const std::optional<sockaddr_un> stagingAddress = UnixSocketAddress(staging);
    struct stat device {};
    if (!address || !stagingAddress) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // The device's group and device numbers come from here; a failed stat returns with stat's
    // errno.
    if (stat(devicePath.c_str(), &device) != 0)
        return nullptr;
    if (!MayServeAt(path) || !MayServeAt(staging)) {
        errno = EEXIST;
        return nullptr;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // Any leftover staging socket (MayServeAt allowed only a socket or nothing) is removed, since
    // bind fails on an existing name.
    unlink(staging.c_str());
    const bool shared = PortSharing::Configured().SharesPorts();
    struct stat made {};
    bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&*stagingAddress), sizeof *stagingAddress) == 0;
    // Shared ports get the device's group (uid -1 keeps the owner) and mode 0660, others 0600; the
    // inode is read before the rename, which keeps it.
    if (ok)
        ok = (!shared || chown(staging.c_str(), static_cast<uid_t>(-1), device.st_gid) == 0) &&
             chmod(staging.c_str(), shared ? 0660 : 0600) == 0 && listen(fd, 16) == 0 &&
             lstat(staging.c_str(), &made) == 0 && rename(staging.c_str(), path.c_str()) == 0;
    if (!ok) {
        // errno is kept across the cleanup, which may change it.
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
    state->device = {device.st_dev, device.st_rdev};
    state->listenFd = fd;
    // Made before the watches are added, so each early return below runs the destructor, which
    // closes the descriptors and removes the socket.
    std::unique_ptr<CLineControlEndpoint> endpoint(new CLineControlEndpoint(state));
    state->listenWatch = state->readiness->Add(fd, EPOLLIN, [weak = std::weak_ptr(state)](std::uint32_t) {
        if (const std::shared_ptr<State> self = weak.lock())
            self->OnListenReady(self);
    });
    if (state->listenWatch == 0)
        return nullptr;
    state->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (state->timerFd < 0)
        return nullptr;
    state->timerWatch =
        state->readiness->Add(state->timerFd, EPOLLIN, [weak = std::weak_ptr(state)](std::uint32_t) {
            if (const std::shared_ptr<State> self = weak.lock())
                self->OnTimer();
        });
    if (state->timerWatch == 0)
        return nullptr;
    return endpoint;
}

CLineControlEndpoint::~CLineControlEndpoint() {
    std::lock_guard lock(m_state->mutex);
    // Set under the lock, so a callback that already locked the state returns without touching it;
    // the handler is not told of the clients dropped here.
    m_state->closed = true;
    while (!m_state->clients.empty())
        m_state->DropLocked(m_state->clients.begin()->first);
    m_state->readiness->Remove(m_state->listenWatch);
    close(m_state->listenFd);
    if (m_state->timerFd >= 0) {
        m_state->readiness->Remove(m_state->timerWatch);
        close(m_state->timerFd);
    }
    // Only our own socket goes: someone may have put another in its place.
    struct stat now {};
    // Removed only when the entry is still a socket with the inode that was made.
    if (lstat(m_state->path.c_str(), &now) == 0 && now.st_ino == m_state->inode && S_ISSOCK(now.st_mode))
        unlink(m_state->path.c_str());
}

void CLineControlEndpoint::Send(ClientId client, const tolvex_line_message& message) {
    std::lock_guard lock(m_state->mutex);
    auto found = m_state->clients.find(client);
    if (found == m_state->clients.end())
        return;
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; MSG_DONTWAIT makes a full
    // buffer drop the client rather than block. A partial send drops it too, since the stream
    // would be out of step.
    const ssize_t n = send(found->second.fd, &message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n != static_cast<ssize_t>(sizeof message))
        m_state->DropLocked(client);
}
