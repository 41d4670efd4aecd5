// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ApiSocketTarget.h"

#include <QJsonObject>

#include <optional>
#include <string>

// The command line's connection to a running Tolvex over its `api.sock`: one JSON object per line each
// way. Blocking: a job's reply comes when the job has ended, however long it runs.
class CApiClient {
public:
    CApiClient() = default;
    CApiClient(const CApiClient&) = delete;
    CApiClient& operator=(const CApiClient&) = delete;
    ~CApiClient();

    // Connects to the target once its folder and its server passed their checks (ApiSocketTarget).
    ApiSocketTarget::Connection Connect(const ApiSocketTarget& target);

    // Sends the request and waits for its reply. A connection that breaks first gives a reply with the
    // error code "failed".
    QJsonObject Request(const QJsonObject& request);
    // As Request, with an open file handed over beside it for the request's "descriptor".
    QJsonObject Request(const QJsonObject& request, int passedFile);
    // The next object the instance sends; nothing once it has closed the connection.
    std::optional<QJsonObject> Read();

private:
    int m_socket = -1;
    std::string m_pending;
};
