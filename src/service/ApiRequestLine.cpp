// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApiRequestLine.h"

#include "PassedDescriptors.h"

#include <QByteArray>
#include <QJsonDocument>

#include <cerrno>
#include <sys/socket.h>

namespace api_request {

// Compact JSON holds no raw newline, so the trailing '\n' alone ends the request. A short send
// loops on the rest of the line.
bool SendLine(int socket, const QJsonObject& request, int passedFile) {
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    qsizetype sent = 0;
    while (sent < line.size()) {
        const char* rest = line.constData() + sent;
        const auto length = static_cast<std::size_t>(line.size() - sent);
        // The file goes with the request's first byte.
        const ssize_t count = sent == 0 && passedFile >= 0
                                  ? SendWithDescriptor(socket, rest, length, passedFile)
                                  : ::send(socket, rest, length, MSG_NOSIGNAL);
        // A signal before any byte went is retried. A zero or failed send returns false, and part
        // of the line may already have gone out.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += count;
    }
    return true;
}

// The reply has "ok" false and a "failed" error object, so callers read it as they read any other
// failed reply.
QJsonObject BrokenReply() {
    return QJsonObject{{"ok", false},
                       {"error", QJsonObject{{"code", "failed"},
                                             {"message", "The running Tolvex closed the connection "
                                                         "before it answered."}}}};
}

} // namespace api_request
