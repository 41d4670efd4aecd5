// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

// Which running Tolvex a client of api.sock means, named the way systemctl names its managers: the user's
// own (the default), the system gateway (--system), or the socket $TOLVEX_API_SOCKET names. A target is
// never swapped for another: one that cannot be reached is reported, not replaced.
class ApiSocketTarget {
public:
    enum class Kind { Own, System, Named };

    static ApiSocketTarget Own();
    // The gateway unit's socket: api.sock in $TOLVEX_ADMIN_DIR, else in /run/tolvex-admin.
    static ApiSocketTarget System();
    static ApiSocketTarget Named(const std::filesystem::path& socket);
    // $TOLVEX_API_SOCKET when set, else the user's own.
    static ApiSocketTarget FromEnvironment();

    Kind GetKind() const { return m_kind; }
    bool IsDefault() const { return m_kind == Kind::Own; }
    const std::filesystem::path& Socket() const { return m_socket; }
    // "the system gateway (/run/tolvex-admin/api.sock)", for what a user is told.
    std::string Description() const;

    struct Connection {
        enum class Status {
            Connected, // fd is a connected stream socket to a server that passed the checks
            Absent,    // nothing listens there: no Tolvex runs for this target
            Refused,   // the folder or the server is not to be trusted, or the socket cannot be reached
        };
        Status status = Status::Absent;
        int fd = -1;
        // Why it is not connected, naming the target.
        std::string reason;
    };
    // Checks the socket's folder, connects and checks who serves it, before a byte is sent: the user's own
    // runtime folder must be ours alone, as the program itself demands, and its server ours or root's;
    // another target's folder must be writable by its owner alone and its server that owner, us or root.
    Connection Connect() const;

private:
    ApiSocketTarget(Kind kind, std::filesystem::path socket) : m_kind(kind), m_socket(std::move(socket)) {}

    // The uid the folder must belong to, or why it may not be used; nullopt in `owner` for a folder that
    // is not there.
    bool CheckFolder(std::optional<uid_t>& owner, std::string& why) const;

    Kind m_kind;
    std::filesystem::path m_socket;
};
