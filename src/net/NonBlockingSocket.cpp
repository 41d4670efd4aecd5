// SPDX-License-Identifier: GPL-3.0-or-later
#include "NonBlockingSocket.h"

#include "CReadinessSet.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool IsWouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// A client aimed at a local port in the ephemeral range where nothing listens can be given that very port
// as its own, and the kernel then joins the socket to itself (a simultaneous open): it would echo every
// byte it sends. Its peer is no peer at all.
bool IsConnectedToItself(int descriptor) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localLength) < 0 ||
        ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) < 0)
        return false;
    return localLength == peerLength && std::memcmp(&local, &peer, localLength) == 0;
}

} // namespace

struct NonBlockingSocket::Watch {
    std::shared_ptr<CReadinessSet> set = CReadinessSet::ForThisThread();
    CReadinessSet::WatchId id = 0;
    std::uint32_t watched = 0;
    int type = 0;
    bool listening = false;
    bool connecting = false;
    bool connected = false;
    bool closeNotified = false;
    // Armed notifications are given once, then wait for the call that re-arms them.
    bool readArmed = true;
    bool writeArmed = false;
    // Reading stays watched while its owner keeps reading, since changing the watch for every read costs
    // more than the read itself; it is left out only when the socket is ready again before the owner
    // has read.
    bool readParked = false;
    // The socket reported a hang-up or an error that no notification wanted: until reading or writing is
    // watched again, watching it would report the same on every turn.
    bool hungUp = false;
    // The last read emptied the socket, and no readiness came since.
    bool drained = false;

    // A stream socket that is neither connected nor listening polls as hung up; it must not look
    // readable to its owner.
    bool ReadWatched() const {
        return !closeNotified && !readParked && (type != SOCK_STREAM || listening || connected);
    }
    bool WriteWatched() const { return !closeNotified && writeArmed; }

    void Update() {
        std::uint32_t events = 0;
        if (ReadWatched())
            // A peer's close is told with the readiness, so data needs no look ahead to tell it apart.
            events |= EPOLLIN | (type == SOCK_STREAM && !listening ? EPOLLRDHUP : 0u);
        if (WriteWatched())
            events |= EPOLLOUT;
        if (hungUp && !(events & (EPOLLIN | EPOLLOUT)))
            events = 0;
        if (events != watched && set->Change(id, events))
            watched = events;
    }

    // Takes the read notification that is due; false (and reading parked) if none is.
    bool TakeReadNotification() {
        if (!readArmed) {
            readParked = true;
            Update();
            return false;
        }
        readArmed = false;
        return true;
    }

    void RearmRead() {
        readArmed = true;
        if (readParked) {
            readParked = false;
            Update();
        }
    }
};

NonBlockingSocket::NonBlockingSocket(Events* events) : m_events(events) {}

NonBlockingSocket::~NonBlockingSocket() {
    Close();
}

bool NonBlockingSocket::Create(int family, int type, int protocol) {
    Close();
    const int descriptor = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (descriptor < 0) {
        m_lastError = errno;
        return false;
    }
    if (!Attach(descriptor)) {
        ::close(descriptor);
        return false;
    }
    return true;
}

bool NonBlockingSocket::Attach(int descriptor) {
    Close();
    const int flags = ::fcntl(descriptor, F_GETFL);
    int type = 0;
    int listening = 0;
    socklen_t optionLength = sizeof type;
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0 ||
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC) < 0 ||
        ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &optionLength) < 0) {
        m_lastError = errno;
        return false;
    }
    optionLength = sizeof listening;
    ::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optionLength);
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const bool connected = ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;

    auto watch = std::make_shared<Watch>();
    watch->type = type;
    watch->listening = listening != 0;
    watch->connected = connected;
    watch->id = watch->set->Add(descriptor, 0, [this](std::uint32_t events) { OnReadiness(events); });
    if (watch->id == 0) {
        m_lastError = errno;
        return false;
    }
    m_fd = descriptor;
    m_lastError = 0;
    m_watch = std::move(watch);
    m_watch->Update();
    return true;
}

void NonBlockingSocket::OnReadiness(std::uint32_t events) {
    // The owner may close or even destroy this socket from inside an event: each event settles the
    // socket's own state before calling out, and nothing is touched after one unless the same watch is
    // still alive.
    const std::weak_ptr<Watch> alive = m_watch;
    Watch* watch = m_watch.get();
    bool taken = false;
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
        watch->drained = false;
    if ((events & (EPOLLOUT | EPOLLERR)) && watch->WriteWatched()) {
        taken = true;
        NotifyWritable();
        if (alive.expired())
            return;
    }
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && watch->ReadWatched()) {
        taken = true;
        NotifyReadable(events);
        if (alive.expired())
            return;
    }
    if (!taken && (events & (EPOLLHUP | EPOLLERR))) {
        watch->hungUp = true;
        watch->Update();
    }
}

void NonBlockingSocket::NotifyWritable() {
    Watch& watch = *m_watch;
    if (watch.connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
            error = errno;
        // Treated as what it stands for, a port with no listener: the owner retries as after a refusal.
        if (error == 0 && IsConnectedToItself(m_fd))
            error = ECONNREFUSED;
        watch.connecting = false;
        watch.connected = error == 0;
        watch.hungUp = false;
        // After a good connect the write notification stays armed: the socket is writable.
        watch.writeArmed = error == 0;
        watch.Update();
        if (m_events)
            m_events->ConnectFinished(error);
        return;
    }
    watch.writeArmed = false;
    watch.Update();
    if (m_events)
        m_events->ReadyToSend();
}

void NonBlockingSocket::NotifyReadable(std::uint32_t events) {
    Watch& watch = *m_watch;
    if (watch.listening || watch.type != SOCK_STREAM) {
        if (watch.TakeReadNotification() && m_events)
            watch.listening ? m_events->ClientWaiting() : m_events->ReadyToRead();
        return;
    }
    // Readable stream after the peer closed or failed: data still before the close, the close itself,
    // or a pending error, told apart by a peek.
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        char probe;
        const ssize_t peeked = ::recv(m_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked <= 0) {
            const int error = peeked == 0 ? 0 : errno;
            if (peeked < 0 && (IsWouldBlock(error) || error == EINTR))
                return;
            watch.closeNotified = true;
            watch.Update();
            if (m_events)
                m_events->PeerClosed(error);
            return;
        }
    }
    // The owner emptied the socket since the readiness came (reading while told it may send): the bytes
    // it announced are read, and the notification stays armed for the next ones.
    if (watch.drained)
        return;
    if (watch.TakeReadNotification() && m_events)
        m_events->ReadyToRead();
}

bool NonBlockingSocket::Bind(const sockaddr* address, socklen_t length) {
    if (::bind(m_fd, address, length) < 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

bool NonBlockingSocket::Listen(int backlog) {
    if (::listen(m_fd, backlog) < 0) {
        m_lastError = errno;
        return false;
    }
    m_watch->listening = true;
    m_watch->readArmed = true;
    m_watch->readParked = false;
    m_watch->Update();
    return true;
}

bool NonBlockingSocket::Connect(const sockaddr* address, socklen_t length) {
    if (!IsOpen()) {
        m_lastError = EBADF;
        return false;
    }
    if (::connect(m_fd, address, length) < 0 && errno != EINPROGRESS) {
        m_lastError = errno;
        return false;
    }
    m_watch->connecting = true;
    m_watch->writeArmed = true;
    m_watch->hungUp = false;
    m_watch->Update();
    return true;
}

bool NonBlockingSocket::Accept(NonBlockingSocket& into, sockaddr* address, socklen_t* length) {
    if (!IsOpen()) {
        m_lastError = EBADF;
        return false;
    }
    if (into.IsOpen()) {
        m_lastError = EISCONN;
        return false;
    }
    const int descriptor = ::accept4(m_fd, address, length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    const int error = errno;
    m_watch->RearmRead();
    if (descriptor < 0) {
        m_lastError = error;
        return false;
    }
    if (!into.Attach(descriptor)) {
        m_lastError = into.LastError();
        ::close(descriptor);
        return false;
    }
    // A client that reset while it waited to be accepted has no peer name any more, yet it is a
    // connection: watched as one, its reset reaches the owner as a close instead of leaving it connected.
    into.m_watch->connected = true;
    into.m_watch->Update();
    return true;
}

int NonBlockingSocket::Receive(void* buffer, int length, int flags) {
    return ReceiveFrom(buffer, length, nullptr, nullptr, flags);
}

int NonBlockingSocket::ReceiveFrom(void* buffer, int length, sockaddr* from, socklen_t* fromLength,
                                   int flags) {
    if (!IsOpen()) {
        m_lastError = EBADF;
        return -1;
    }
    const ssize_t received = ::recvfrom(m_fd, buffer, length, flags, from, fromLength);
    const int error = errno;
    m_watch->RearmRead();
    // A stream read shorter than asked took everything there was.
    if (received < 0 ? IsWouldBlock(error)
                     : m_watch->type == SOCK_STREAM && !(flags & MSG_PEEK) && received < length)
        m_watch->drained = true;
    if (received < 0) {
        m_lastError = error;
        return -1;
    }
    return static_cast<int>(received);
}

bool NonBlockingSocket::PeerHasGone() const {
    if (!IsOpen())
        return false;
    pollfd state{m_fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&state, 1, 0) != 1)
        return false;
    if (state.revents & (POLLERR | POLLHUP))
        return true;
    int unread = 0;
    return (state.revents & POLLRDHUP) && ::ioctl(m_fd, FIONREAD, &unread) == 0 && unread == 0;
}

bool NonBlockingSocket::MayHaveData() const {
    return IsOpen() && !m_watch->drained;
}

int NonBlockingSocket::Send(const void* data, int length, int flags) {
    return SendTo(data, length, nullptr, 0, flags);
}

int NonBlockingSocket::SendTo(const void* data, int length, const sockaddr* to, socklen_t toLength,
                              int flags) {
    if (!IsOpen()) {
        m_lastError = EBADF;
        return -1;
    }
    // A peer that went away must give EPIPE, not kill the program with SIGPIPE.
    const ssize_t sent = ::sendto(m_fd, data, length, flags | MSG_NOSIGNAL, to, toLength);
    if (sent < 0) {
        m_lastError = errno;
        if (IsWouldBlock(m_lastError)) {
            m_watch->writeArmed = true;
            m_watch->Update();
        }
        return -1;
    }
    return static_cast<int>(sent);
}

void NonBlockingSocket::ReadElsewhere(bool emptied) {
    if (!IsOpen())
        return;
    m_watch->RearmRead();
    if (emptied)
        m_watch->drained = true;
}

void NonBlockingSocket::AwaitRoom() {
    if (!IsOpen())
        return;
    m_watch->writeArmed = true;
    m_watch->Update();
}

bool NonBlockingSocket::SetOption(int level, int name, int value) {
    if (::setsockopt(m_fd, level, name, &value, sizeof value) < 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

void NonBlockingSocket::Close() {
    if (m_fd < 0)
        return;
    // The watch goes first, so none is left on a descriptor number the system may reuse.
    m_watch->set->Remove(m_watch->id);
    m_watch.reset();
    ::close(m_fd);
    m_fd = -1;
}
