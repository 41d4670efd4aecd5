// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemService.h"

#include "CApiConnection.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString UserName() {
    const passwd* user = getpwuid(getuid());
    // A user with no passwd entry is named by the numeric uid.
    return user != nullptr ? QString::fromLocal8Bit(user->pw_name) : QString::number(getuid());
}

// The group of the socket's folder, when the user may not enter it: only that group's members may.
std::optional<QString> LockedOutBy(const std::filesystem::path& folder) {
    struct stat status {};
    // This returns nullopt unless stat succeeds and access then fails with EACCES in particular. A
    // folder that is missing, enterable, or refused for another reason is not reported as locked.
    // errno is read right after access, which the order of the || conditions guarantees.
    if (::stat(folder.c_str(), &status) != 0 || ::access(folder.c_str(), X_OK) == 0 || errno != EACCES)
        return std::nullopt;
    const group* owner = getgrgid(status.st_gid);
    // A group with no entry is named by its numeric gid.
    return owner != nullptr ? QString::fromLocal8Bit(owner->gr_name) : QString::number(status.st_gid);
}

} // namespace

QString SystemServiceRefusal(const ApiSocketTarget& target) {
    const QString path = QString::fromStdString(target.Socket().string());
    // The folder is checked before any connection is tried, so a permission problem is reported by
    // user and group rather than as a failed connection.
    if (const std::optional<QString> group = LockedOutBy(target.Socket().parent_path()))
        return UiText(text_id::SystemServiceDenied).arg(UserName(), *group, path);
    CApiConnection connection;
    const ApiSocketTarget::Connection connected = connection.Open(target);
    switch (connected.status) {
    case ApiSocketTarget::Connection::Status::Connected:
        break;
    case ApiSocketTarget::Connection::Status::Absent:
        return UiText(text_id::SystemServiceAbsent).arg(path);
    case ApiSocketTarget::Connection::Status::Refused:
        // A refused connection gives the target's own reason text, untranslated.
        return QString::fromStdString(connected.reason);
    }
    // A connection whose "instance" call does not answer with a true "ok" counts as absent. Only a
    // true "ok" leads to the empty string.
    if (!connection.Call({{"command", "instance"}}).value("ok").toBool())
        return UiText(text_id::SystemServiceAbsent).arg(path);
    return {};
}
