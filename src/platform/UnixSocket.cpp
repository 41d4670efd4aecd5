// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnixSocket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<sockaddr_un> UnixSocketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path needs one byte left for its terminating NUL, and the address was zeroed, so that
    // byte is already 0. With a 108-byte sun_path, a path of up to 107 bytes fits.
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size());
    return address;
}

BoundUnixSocket BindUnixSocket(int type, const std::filesystem::path& path, mode_t mode,
                               std::optional<gid_t> group) {
    const std::optional<sockaddr_un> address = UnixSocketAddress(path);
    if (!address)
        return {-1, ENAMETOOLONG};
    const int fd = ::socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {-1, errno};
    struct stat existing {};
    // Only a socket file is removed; any other file at the path makes bind fail.
    if (lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode))
        ::unlink(path.c_str());
    // Until the mode is set, the folder the socket is made in keeps everyone else away from it.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    if (!bound || ::chmod(path.c_str(), mode) != 0 ||
        (group && ::chown(path.c_str(), static_cast<uid_t>(-1), *group) != 0)) {
        // errno is kept before unlink and close can change it.
        const int error = errno;
        // The path is removed only when this bind made it, so a file that belongs to something
        // else is left in place.
        if (bound)
            ::unlink(path.c_str());
        ::close(fd);
        return {-1, error};
    }
    return {fd, 0};
}
