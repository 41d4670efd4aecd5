// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>
#include <sys/un.h>

// The address of a Unix socket file; none for an empty path or one too long for the address.
std::optional<sockaddr_un> UnixSocketAddress(const std::filesystem::path& path);

// A non-blocking socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound at `path`, with the file's mode set and,
// when given, its group. A socket file a dead run left there is replaced; anything else there makes the bind
// fail. On failure nothing is left behind and `error` holds the errno.
struct BoundUnixSocket {
    int fd = -1;
    int error = 0;
};
BoundUnixSocket BindUnixSocket(int type, const std::filesystem::path& path, mode_t mode,
                               std::optional<gid_t> group = std::nullopt);
