// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemService.h"

#include "CApiConnection.h"
#include "ErrorText.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

namespace {

QString UserName() {
    const passwd* user = getpwuid(getuid());
    return user != nullptr ? QString::fromLocal8Bit(user->pw_name) : QString::number(getuid());
}

} // namespace

QString SystemServiceRefusal(const std::filesystem::path& socket) {
    CApiConnection connection;
    if (!connection.Open(socket)) {
        const int error = errno;
        const QString path = QString::fromStdString(socket.string());
        if (error == EACCES || error == EPERM)
            return UiText(text_id::SystemServiceDenied).arg(UserName(), path);
        if (error == ENOENT || error == ECONNREFUSED)
            return UiText(text_id::SystemServiceAbsent).arg(path);
        return path + ": " + QString::fromStdString(SystemErrorText(error));
    }
    if (!connection.Call({{"command", "instance"}}).value("ok").toBool())
        return UiText(text_id::SystemServiceAbsent).arg(QString::fromStdString(socket.string()));
    return {};
}
