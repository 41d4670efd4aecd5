// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CAddressLookups.h"
#include "CApiTrafficStream.h"
#include "CApiWatch.h"
#include "CommandResult.h"
#include "ServiceFiles.h"
#include "TransferFile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

class CPortEngine;
class CPortTransfer;
class CVSPDataBasic;
class CVSPDataEx;
class CTakenPortNames;
class CVSPLog;

// The requests of the control socket: reads each line as a JSON request, runs it through the engine's
// commands and answers the client with one JSON line (README, "Controlling a running Tolvex"). Commands
// that run a job answer when the job has ended. Clients that asked to `watch` are sent every event until
// they go away. A client that has sent all it will send is closed once its requests are answered, unless
// it watches. The files of the bulk jobs come as descriptors the client opened (its own rights, its own
// folder) or as absolute paths; either way never one of the program's own files, and only regular ones.
class CApiRequests : public QObject {
    Q_OBJECT
public:
    using ClientId = uint64_t;
    // How the requests reach back to the clients (CApiServer).
    struct Clients {
        // Sends one line to the client; false when the client is gone.
        std::function<bool(ClientId client, const QByteArray& line)> send;
        // Closes the client once what is queued for it is sent.
        std::function<void(ClientId client)> closeWhenSent;
        // The oldest file the client passed and no request took yet, -1 for none; the caller closes it.
        std::function<int(ClientId client)> takePassedFile;
        // The bytes still queued for the client.
        std::function<std::size_t(ClientId client)> queuedBytes;
    };

    CApiRequests(CPortEngine& engine, CPortTransfer& transfer, const CTakenPortNames& names,
                 CVSPLog& programLog, Clients clients, ServiceFiles ownFiles);
    ~CApiRequests() override;

    void HandleLine(ClientId client, const QByteArray& line);
    // What `instance` tells of the program that serves the socket.
    void SetInstance(QJsonObject instance) { m_instance = std::move(instance); }
    void ClientClosed(ClientId client);
    // The client will send nothing more.
    void ClientReadEnded(ClientId client);

private:
    struct Request {
        ClientId client = 0;
        QJsonValue id{QJsonValue::Undefined};
        QJsonObject object;
    };
    using Handler = void (CApiRequests::*)(const Request&);
    struct Command {
        Handler handler;
        // Changes ports: refused while a job runs.
        bool changes;
        // The request fields it takes beside "command" and "id".
        std::set<QString> fields;
    };
    static const std::map<QString, Command>& Commands();

    void ReplyOk(const Request& request, QJsonObject fields = {});
    void ReplyError(const Request& request, const QString& code, const QString& message,
                    QJsonObject details = {});
    void ReplyRefusal(const Request& request, const CommandResult& result);
    // The request's list of port names, every one listed; nullopt after the error reply.
    std::optional<std::vector<std::string>> ListedNames(const Request& request, const QString& field);
    std::optional<bool> Switch(const Request& request);
    std::optional<std::string> AbsolutePath(const Request& request);
    // The file of a bulk job: the descriptor the client passed, or its path; nullopt after the error reply.
    std::optional<TransferFile> RequestFile(const Request& request, bool writing);
    // One reply less is owed to the client: a client that sends nothing more is closed after its last.
    void Answered(ClientId client);
    bool MayClose(ClientId client) const;

    void List(const Request& request);
    void Status(const Request& request);
    void Watch(const Request& request);
    void Monitor(const Request& request);
    void Metrics(const Request& request);
    void Disconnect(const Request& request);
    void Instance(const Request& request);
    void Add(const Request& request);
    void Set(const Request& request);
    // The new port of an `add`, its name given or the lowest free one; false after the error reply.
    bool ReadNewPort(const Request& request, CVSPDataBasic& record);
    // The named port of a `set` and its settings with the request's applied; nullptr after the error reply.
    CVSPDataEx* ReadChange(const Request& request, CVSPDataBasic& record);
    // Runs `then` with the peer's IPv4 address (0 for a host that has none) once a host the request gives
    // is known, looked up off the event loop as the window's Create does; a host the resolver does not
    // know refuses the request with the resolver's text, naming the port, and nothing is made or changed.
    void WithHostLookedUp(const Request& request, const CVSPDataBasic& record,
                          std::function<void(uint32_t peerIp)> then);
    void Delete(const Request& request);
    void Start(const Request& request);
    void Stop(const Request& request);
    void Bypass(const Request& request);
    void BypassClear(const Request& request);
    void Log(const Request& request);
    void BaudEmulation(const Request& request);
    void Enabled(const Request& request);
    void ResetCounters(const Request& request);
    void Backup(const Request& request);
    void Restore(const Request& request);
    void Script(const Request& request);
    void Import(const Request& request, bool script);
    // Runs the command on each named port; the first refusal is the answer, after every port had its turn.
    void ForEachPort(const Request& request, const std::function<CommandResult(const std::string&)>& command);

    bool IsNameTaken(const std::string& name) const;

    CPortEngine& m_engine;
    CPortTransfer& m_transfer;
    const CTakenPortNames& m_names;
    CVSPLog& m_programLog;
    Clients m_clients;
    const ServiceFiles m_ownFiles;
    std::set<ClientId> m_watchers;
    // The requests of each client not answered yet.
    std::map<ClientId, int> m_unanswered;
    // The clients that will send nothing more.
    std::set<ClientId> m_readEnded;
    // The monitor stream of each client that asked for one.
    std::map<ClientId, CApiTrafficStream*> m_monitors;
    QJsonObject m_instance;
    CApiWatch m_watch;
    // Requests answered once the engine's job has made or deleted their ports.
    std::map<int, Request> m_creating;
    std::optional<Request> m_deleting;
    // Last, so that lookups still running are given up before anything their answers use goes.
    CAddressLookups m_lookups;
};
