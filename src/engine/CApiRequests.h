// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CApiWatch.h"
#include "CommandResult.h"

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
class CTakenPortNames;
class CVSPLog;

// The requests of the control socket: reads each line as a JSON request, runs it through the engine's
// commands and answers the client with one JSON line (README, "Controlling a running Tolvex"). Commands
// that run a job answer when the job has ended. Clients that asked to `watch` are sent every event until
// they go away.
class CApiRequests : public QObject {
    Q_OBJECT
public:
    using ClientId = uint64_t;
    // Sends one line to the client; false when the client is gone.
    using Sender = std::function<bool(ClientId client, const QByteArray& line)>;

    CApiRequests(CPortEngine& engine, CPortTransfer& transfer, const CTakenPortNames& names,
                 CVSPLog& programLog, Sender send);

    void HandleLine(ClientId client, const QByteArray& line);
    // What `instance` tells of the program that serves the socket.
    void SetInstance(QJsonObject instance) { m_instance = std::move(instance); }
    void ClientClosed(ClientId client);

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

    void List(const Request& request);
    void Status(const Request& request);
    void Watch(const Request& request);
    void Instance(const Request& request);
    void Add(const Request& request);
    void Set(const Request& request);
    void Delete(const Request& request);
    void Start(const Request& request);
    void Stop(const Request& request);
    void Bypass(const Request& request);
    void BypassClear(const Request& request);
    void Log(const Request& request);
    void BaudEmulation(const Request& request);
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
    Sender m_send;
    std::set<ClientId> m_watchers;
    QJsonObject m_instance;
    CApiWatch m_watch;
    // Requests answered once the engine's job has made or deleted their ports.
    std::map<int, Request> m_creating;
    std::optional<Request> m_deleting;
};
