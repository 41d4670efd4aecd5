// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortLink.h"

#include "PseudoTerminal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool OpensAsSerialDevice(const std::filesystem::path& link) {
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
    // becoming this process's controlling terminal.
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool serial = IsSerialDevice(fd);
    close(fd);
    return serial;
}

} // namespace

PortLinkState InspectPortLink(const std::filesystem::path& link) {
    struct stat entry {};
    // Only a missing entry is free. Any other failure leaves the name to someone else.
    if (lstat(link.c_str(), &entry) != 0)
        return errno == ENOENT ? PortLinkState::Free : PortLinkState::Foreign;
    if (!S_ISLNK(entry.st_mode))
        return PortLinkState::Foreign;
    struct stat target {};
    // stat follows the link: a link whose target is gone is stale.
    if (stat(link.c_str(), &target) != 0)
        return errno == ENOENT ? PortLinkState::Stale : PortLinkState::Foreign;
    if (!S_ISCHR(target.st_mode))
        return PortLinkState::Foreign;
    // A link to a pseudo-terminal slave is a live port. Any other character device counts only if
    // it opens as a serial device.
    if (IsPseudoTerminalSlave(target.st_rdev))
        return PortLinkState::LivePort;
    return OpensAsSerialDevice(link) ? PortLinkState::SerialDevice : PortLinkState::Foreign;
}

bool PublishPortLink(const std::filesystem::path& link, const std::string& target) {
    std::filesystem::path temporary = link;
    // The process id keeps concurrent programs from sharing the temporary name. rename then
    // replaces the link in one step, so a reader sees the old target or the new one, never no
    // link.
    temporary += ".new-" + std::to_string(getpid());
    // Clears a temporary left behind by an earlier attempt.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0)
        return false;
    if (rename(temporary.c_str(), link.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
