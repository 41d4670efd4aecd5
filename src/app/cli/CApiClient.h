// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>

#include <optional>
#include <string>
#include <vector>

// The command line's connection to a running Tolvex over its `api.sock`: one JSON object per line each
// way. Blocking: a job's reply comes when the job has ended, however long it runs.
class CApiClient {
public:
    CApiClient() = default;
    CApiClient(const CApiClient&) = delete;
    CApiClient& operator=(const CApiClient&) = delete;
    ~CApiClient();

    // Where a running Tolvex is looked for, in order: $TOLVEX_API_SOCKET, api.sock in this user's runtime
    // folder, then the gateway unit's.
    static std::vector<std::string> SocketPaths();

    // Connects to the first socket that accepts; false when none does (no instance runs).
    bool Connect();

    // Sends the request and waits for its reply. A connection that breaks first gives a reply with the
    // error code "failed".
    QJsonObject Request(const QJsonObject& request);
    // The next object the instance sends; nothing once it has closed the connection.
    std::optional<QJsonObject> Read();

private:
    bool Send(const QJsonObject& object);

    int m_socket = -1;
    std::string m_pending;
};
