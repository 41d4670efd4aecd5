// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <sys/socket.h>

// A non-blocking socket whose readiness reaches its owner on the GUI thread as Events. Being ready to
// read is told again only after the socket was read (Receive/ReceiveFrom/Accept), and being ready to send
// only after a connect or a send that would block, so an owner that pauses reading costs nothing.
// Every failing call returns false or -1 and leaves its errno in LastError().
class NonBlockingSocket {
public:
    // What the socket tells its owner. The owner may close the socket, or destroy it, inside any of them.
    class Events {
    public:
        // Bytes (or a datagram) wait to be read.
        virtual void ReadyToRead() {}
        // A send that would have blocked may go on.
        virtual void ReadyToSend() {}
        // A listening socket has a connection waiting to be accepted.
        virtual void ClientWaiting() {}
        // A connect in progress finished; the error code is 0 or an errno value (ECONNREFUSED also for
        // a socket the system joined to itself).
        virtual void ConnectFinished(int /*error*/) {}
        // The peer closed the stream (0) or reset it (an errno value); everything before it was read.
        virtual void PeerClosed(int /*error*/) {}

    protected:
        ~Events() = default;
    };

    // A socket without events tells nobody anything.
    explicit NonBlockingSocket(Events* events = nullptr);
    NonBlockingSocket(const NonBlockingSocket&) = delete;
    NonBlockingSocket& operator=(const NonBlockingSocket&) = delete;
    ~NonBlockingSocket();

    // Makes a new non-blocking socket with all notifications on.
    bool Create(int family, int type, int protocol);
    bool IsOpen() const { return m_fd >= 0; }
    int Handle() const { return m_fd; }
    int LastError() const { return m_lastError; }

    bool Bind(const sockaddr* address, socklen_t length);
    bool Listen(int backlog);
    // True when the connect finished or is in progress (the result then arrives as ConnectFinished).
    bool Connect(const sockaddr* address, socklen_t length);
    // Accepts a pending connection into `into` (which must be closed); the peer address is optional.
    bool Accept(NonBlockingSocket& into, sockaddr* address = nullptr, socklen_t* length = nullptr);
    // A connected stream whose peer has reset it, or closed it with nothing left unread: asked without
    // waiting, so it tells what the notifications may not have told yet (reading paused, or the news in
    // the same turn as another socket's).
    bool PeerHasGone() const;
    // False once a read found nothing more waiting and the socket has reported no readiness since: a
    // poll for bytes may skip the read, since new bytes are told as a read notification anyway.
    bool MayHaveData() const;
    int Receive(void* buffer, int length, int flags = 0);
    int ReceiveFrom(void* buffer, int length, sockaddr* from, socklen_t* fromLength, int flags = 0);
    int Send(const void* data, int length, int flags = 0);
    int SendTo(const void* data, int length, const sockaddr* to, socklen_t toLength, int flags = 0);
    // A library that reads and sends through Handle() itself (TLS) tells the socket what it did, so the
    // notifications go on as for Receive and Send: it read (`emptied` when the read found nothing more),
    // or a send of its would have blocked (ReadyToSend comes when it may go on).
    void ReadElsewhere(bool emptied);
    void AwaitRoom();
    bool SetOption(int level, int name, int value);
    void Close();

private:
    // Takes over an existing descriptor (made non-blocking) with all notifications on; when it fails, the
    // descriptor stays the caller's to close.
    bool Attach(int descriptor);
    // From the thread's readiness set: at most one event of each kind per call.
    void OnReadiness(std::uint32_t events);
    void NotifyWritable();
    void NotifyReadable(std::uint32_t events);

    Events* m_events;
    int m_fd = -1;
    int m_lastError = 0;
    // Implementation state (the watch, listening/connecting flags) is the implementation's own; shared
    // only so an event can tell whether the owner closed the socket meanwhile.
    struct Watch;
    std::shared_ptr<Watch> m_watch;
};
