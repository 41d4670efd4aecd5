// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ApiLineReader.h"
#include "PassedDescriptors.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/types.h>

// The Unix stream socket "api.sock" on which the user's programs and the command line control the running
// program, one JSON object per line each way. Only the same user, root and the members of an admin group
// get in; anyone else is closed before any byte of theirs is read. At most MaxClients are served at once.
// Every client has a bounded queue of lines to send: a client that does not read what it is sent is
// closed once more is queued for it while its queue is full, so neither the program's memory nor another
// client waits for it; one line is always taken, however long, and sent as the client reads it. A client
// that shuts its sending side down is kept until it has been answered. Open files a client passes
// (SCM_RIGHTS) with the first bytes of a request line belong to that request alone: whatever its handler
// does not take is closed when it returns.
class CApiServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* SocketName = "api.sock";
    static constexpr int MaxClients = 16;
    // Bytes waiting to be sent to one client before it is closed.
    static constexpr std::size_t MaxQueuedBytes = 1024 * 1024;
    // Bytes read from one client per wake-up, so that a flood cannot hold the event loop.
    static constexpr std::size_t ReadPerWakeUp = 64 * 1024;
    // Files passed with one request line; a client passing more is closed.
    static constexpr std::size_t MaxPassedFiles = 4;

    using ClientId = uint64_t;
    using LineHandler = std::function<void(ClientId client, const QByteArray& line)>;
    using ClosedHandler = std::function<void(ClientId client)>;
    using ReadEndedHandler = std::function<void(ClientId client)>;

    struct Access {
        // Members of this group are served as well (the socket is then 0660 in that group).
        std::optional<gid_t> adminGroup;
    };

    // Binds the socket in `folder`, replacing a stale one left by an earlier run (the caller holds the
    // instance lock, so no live instance listens there).
    CApiServer(const std::filesystem::path& folder, Access access, QObject* parent = nullptr);
    ~CApiServer() override;

    bool IsListening() const { return m_fd >= 0; }
    // The errno of a failed bind; 0 when listening.
    int Error() const { return m_error; }
    const std::filesystem::path& SocketPath() const { return m_path; }
    int ClientCount() const { return static_cast<int>(m_clients.size()); }

    // Who is told of each line a client sends, and of each client that went away.
    void OnLine(LineHandler handler) { m_onLine = std::move(handler); }
    void OnClosed(ClosedHandler handler) { m_onClosed = std::move(handler); }
    // Who is told that a client will send nothing more (it shut down its side); without one such a client
    // is closed once what is queued for it is sent.
    void OnReadEnded(ReadEndedHandler handler) { m_onReadEnded = std::move(handler); }

    // Queues the line (a '\n' is added) for the client; false when the client is gone or was closed now
    // because its queue is full.
    bool Send(ClientId client, const QByteArray& line);
    bool IsConnected(ClientId client) const { return m_clients.contains(client); }
    // Bytes queued for the client and not yet sent; 0 for a client that is gone.
    std::size_t QueuedBytes(ClientId client) const;
    // Sends what is queued as far as the client takes it, then closes it.
    void CloseAfterSending(ClientId client, const QByteArray& lastLine);
    void CloseWhenSent(ClientId client);
    // While the client's line is handled: the oldest file passed with it that was not taken yet, now the
    // caller's to close; -1 for none.
    int TakePassedFile(ClientId client);

private:
    struct Client {
        int fd = -1;
        ApiLineReader reader;
        QByteArray queued;
        std::size_t sentOfQueued = 0;
        bool closing = false;
        // Passed with the line not yet ended, and with the line being handled.
        OwnedDescriptors filesOfPartialLine;
        OwnedDescriptors filesOfLine;
        QSocketNotifier* readNotifier = nullptr;
        QSocketNotifier* writeNotifier = nullptr;
    };

    void AcceptClients();
    bool MayConnect(int fd) const;
    void ReadClient(ClientId id);
    void ReadEnded(ClientId id);
    void WriteClient(ClientId id);
    void Drop(ClientId id);

    std::filesystem::path m_path;
    Access m_access;
    int m_fd = -1;
    int m_error = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::map<ClientId, Client> m_clients;
    ClientId m_nextId = 1;
    LineHandler m_onLine;
    ClosedHandler m_onClosed;
    ReadEndedHandler m_onReadEnded;
};
