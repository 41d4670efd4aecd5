// SPDX-License-Identifier: GPL-3.0-or-later
#include "CSharedCreationBlock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A valid name for shm_open is a leading slash, at least one more character, no second slash, and
// fewer than NAME_MAX characters.
bool IsObjectName(const std::string& name) {
    return name.size() > 1 && name.size() < NAME_MAX && name[0] == '/' &&
           name.find('/', 1) == std::string::npos;
}

} // namespace

std::string CSharedCreationBlock::Name() {
    // getenv gives null when the variable is unset, and an invalid value falls back to the default
    // name.
    const char* chosen = std::getenv(NameVariable);
    if (chosen && IsObjectName(chosen))
        return chosen;
    return DefaultName;
}

CSharedCreationBlock::CSharedCreationBlock() : m_name(Name()) {
    // O_EXCL makes the open fail with EEXIST when the object already exists, so its success alone
    // records whether this instance made the object.
    int fd = shm_open(m_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    m_made = fd >= 0;
    // The existing object is opened without O_CREAT. If this open fails, its errno is the one kept
    // below.
    if (fd < 0 && errno == EEXIST)
        fd = shm_open(m_name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) {
        m_error = errno;
        return;
    }
    struct stat object {};
    // An object whose owner is not the effective user is refused with EACCES and its descriptor
    // closed, which leaves the instance not ready.
    if (fstat(fd, &object) != 0)
        m_error = errno;
    else if (object.st_uid != geteuid())
        m_error = EACCES;
    if (m_error != 0) {
        close(fd);
        return;
    }
    // An object left by a program of ours may be of any size and mode; the requests need exactly this.
    if ((object.st_mode & 07777) != (S_IRUSR | S_IWUSR))
        fchmod(fd, S_IRUSR | S_IWUSR);
    // The object is resized, grown or shrunk, only when it is not exactly Size bytes. A failed
    // resize leaves the instance not ready.
    if (object.st_size != static_cast<off_t>(creation_block::Size) &&
        ftruncate(fd, static_cast<off_t>(creation_block::Size)) != 0) {
        m_error = errno;
        close(fd);
        return;
    }
    m_fd = fd;
    // Device and inode identify this object, so the destructor can tell whether the name still
    // names it.
    m_device = object.st_dev;
    m_inode = object.st_ino;
}

CSharedCreationBlock::~CSharedCreationBlock() {
    if (m_fd < 0)
        return;
    close(m_fd);
    // An object this instance only opened is left in place for the one that made it.
    if (!m_made)
        return;
    // Another instance may have replaced the name meanwhile; its object is not ours to remove.
    const int current = shm_open(m_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (current < 0)
        return;
    struct stat object {};
    // The name is unlinked only when it still leads to the same device and inode.
    if (fstat(current, &object) == 0 && object.st_dev == m_device && object.st_ino == m_inode)
        shm_unlink(m_name.c_str());
    close(current);
}

std::optional<creation_block::Bytes> CSharedCreationBlock::Read() const {
    if (m_fd < 0)
        return std::nullopt;
    creation_block::Bytes block{};
    // pread at offset 0 leaves the file offset alone. A short read, from an object shrunk since,
    // gives nullopt rather than a partial block.
    const ssize_t read = pread(m_fd, block.data(), block.size(), 0);
    if (read != static_cast<ssize_t>(block.size()))
        return std::nullopt;
    return block;
}
