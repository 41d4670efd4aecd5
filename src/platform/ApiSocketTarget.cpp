// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApiSocketTarget.h"

#include "ErrorText.h"
#include "Paths.h"
#include "PortSharing.h"
#include "UnixSocket.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* DefaultAdminFolder = "/run/tolvex-admin";

// Keeps only the permission, set-id and sticky bits, as four octal digits with leading zeros: a
// directory whose st_mode is 040755 gives "0755", which fits the buffer with its terminator.
std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// An empty variable counts as unset, so TOLVEX_API_SOCKET="" gives the user's own target instead
// of a Named target with an empty path.
const char* SetValue(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

} // namespace

ApiSocketTarget ApiSocketTarget::Own() {
    return {Kind::Own, tolvex_paths::RuntimeDirectory() / "api.sock"};
}

ApiSocketTarget ApiSocketTarget::System() {
    const char* folder = SetValue("TOLVEX_ADMIN_DIR");
    return {Kind::System, std::filesystem::path(folder ? folder : DefaultAdminFolder) / "api.sock"};
}

ApiSocketTarget ApiSocketTarget::Named(const std::filesystem::path& socket) {
    return {Kind::Named, socket};
}

ApiSocketTarget ApiSocketTarget::FromEnvironment() {
    if (const char* named = SetValue("TOLVEX_API_SOCKET"))
        return Named(named);
    return Own();
}

std::string ApiSocketTarget::Description() const {
    switch (m_kind) {
    case Kind::Own:
        return "your own Tolvex (" + m_socket.string() + ")";
    case Kind::System:
        return "the system gateway (" + m_socket.string() + ")";
    // Named leaves the switch for the return below, so every path of the function returns a text.
    case Kind::Named:
        break;
    }
    return "the Tolvex of TOLVEX_API_SOCKET (" + m_socket.string() + ")";
}

bool ApiSocketTarget::CheckFolder(std::optional<uid_t>& owner, std::string& why) const {
    const std::filesystem::path folder = m_socket.parent_path();
    const std::string named = "The folder \"" + folder.string() + "\" of " + Description();
    // stat follows links, so status describes the folder a link leads to, while lstat below looks
    // at the entry itself. A folder that is not there passes with `owner` left empty, and Connect
    // reports Absent; any other failure, such as EACCES, refuses.
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return true;
        why = named + " cannot be looked at: " + ErrorMessage(errno);
        return false;
    }
    // Only a link that root made (systemd's, to a service's private copy) is followed.
    struct stat entry {};
    // If lstat fails here, the link check is skipped; stat has already succeeded on the same path.
    if (::lstat(folder.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) && entry.st_uid != 0) {
        why = named + " is a symbolic link of uid " + std::to_string(entry.st_uid) + ": nothing was sent.";
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        why = named + " is not a directory: nothing was sent.";
        return false;
    }
    if (m_kind == Kind::Own) {
        // As the program claims its runtime folder: ours, and open to nobody beyond its mode.
        const mode_t allowed = PortSharing::Configured().SharesPorts() ? 0750 : 0700;
        if (status.st_uid != ::geteuid()) {
            why = named + " belongs to another user (uid " + std::to_string(status.st_uid) +
                  "): nothing was sent.";
            return false;
        }
        // Set-id and sticky bits count too: with 0700 allowed, mode 01700 leaves 01000 and is
        // refused, and with 0750 allowed, 0770 leaves 0020 and is refused.
        if ((status.st_mode & 07777 & ~allowed) != 0) {
            why = named + " has mode " + ModeText(status.st_mode) + ", which lets other users in (" +
                  ModeText(allowed) + " at most): nothing was sent.";
            return false;
        }
    } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = named + " has mode " + ModeText(status.st_mode) +
              ", which lets others than its owner put a socket there: nothing was sent.";
        return false;
    }
    // `owner` is set only once every check has passed.
    owner = status.st_uid;
    return true;
}

ApiSocketTarget::Connection ApiSocketTarget::Connect() const {
    Connection connection;
    std::optional<uid_t> owner;
    if (!CheckFolder(owner, connection.reason)) {
        connection.status = Connection::Status::Refused;
        return connection;
    }
    // The status stays at its default, Absent, with no socket opened.
    if (!owner) {
        connection.reason = "No Tolvex answers at " + Description() + ": its folder does not exist.";
        return connection;
    }
    // A path that does not fit a socket address is a refusal, not an absence.
    const std::optional<sockaddr_un> address = UnixSocketAddress(m_socket);
    if (!address) {
        connection.status = Connection::Status::Refused;
        connection.reason = "The path of " + Description() + " is too long for a socket.";
        return connection;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        connection.status = Connection::Status::Refused;
        connection.reason = Description() + ": " + ErrorMessage(errno);
        return connection;
    }
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        connection.reason = "No Tolvex answers at " + Description() + ": " + ErrorMessage(error);
        // ENOENT (no socket file) and ECONNREFUSED (nobody listening) leave the status Absent;
        // every other error, such as EACCES, makes it Refused.
        if (error != ENOENT && error != ECONNREFUSED)
            connection.status = Connection::Status::Refused;
        return connection;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    // On Linux, SO_PEERCRED gives the uid and pid of the process that created the listening
    // socket.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        connection.status = Connection::Status::Refused;
        connection.reason = Description() + ": who serves it cannot be told: " + ErrorMessage(errno);
        ::close(fd);
        return connection;
    }
    // For Own, the folder's owner was already required to be the effective uid, so the owner
    // clause matters only for System and Named. For example, a gateway folder owned by uid 990
    // accepts a server of uid 990 but refuses one of uid 1001.
    const bool trusted =
        peer.uid == 0 || peer.uid == ::geteuid() || (m_kind != Kind::Own && peer.uid == *owner);
    if (!trusted) {
        connection.status = Connection::Status::Refused;
        connection.reason = Description() + " is served by another user (uid " + std::to_string(peer.uid) +
                            ", pid " + std::to_string(peer.pid) + "): nothing was sent.";
        ::close(fd);
        return connection;
    }
    // The caller now owns fd; every failing path above has closed it.
    connection.status = Connection::Status::Connected;
    connection.fd = fd;
    return connection;
}
