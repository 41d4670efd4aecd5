// SPDX-License-Identifier: GPL-3.0-or-later
#include "CRuntimeFolder.h"

#include "ErrorText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Only the permission and special bits (07777) are kept, so the text is at most four octal digits.
// A directory with st_mode 040750 gives "0750".
std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// RUNTIME_DIRECTORY: the folders systemd made for this service, separated by colons.
bool MadeByServiceManager(const std::filesystem::path& path) {
    const char* listed = std::getenv("RUNTIME_DIRECTORY");
    if (!listed)
        return false;
    const std::string folders = listed;
    std::size_t start = 0;
    // Using <= lets an empty last entry be seen. Empty entries are skipped, so "/run/a::/run/b"
    // yields /run/a and then /run/b.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        if (end > start && std::filesystem::path(folders.substr(start, end - start)) == path)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

CRuntimeFolder CRuntimeFolder::Claim(const std::filesystem::path& path, Rules rules,
                                     std::optional<gid_t> group) {
    CRuntimeFolder folder;
    folder.m_path = path;
    // The value goes to mode at creation, so the umask may clear bits of it. EEXIST lets an
    // existing entry of any kind go on to the checks below.
    const bool made = ::mkdir(path.c_str(), rules.mode) == 0;
    if (const int error = errno; !made && error != EEXIST) {
        folder.Refuse(rules, error, ErrorMessage(error));
        return folder;
    }
    // O_NOFOLLOW makes open refuse a path whose last component is a symbolic link. It is dropped
    // only for a folder listed in RUNTIME_DIRECTORY.
    const int follow = MadeByServiceManager(path) ? 0 : O_NOFOLLOW;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | follow | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        struct stat entry {};
        // With O_NOFOLLOW a link gives ELOOP, but with O_DIRECTORY it may give ENOTDIR instead.
        // lstat tells such a link apart from a plain file.
        if (error == ELOOP ||
            (error == ENOTDIR && ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)))
            folder.Refuse(rules, ELOOP, "it is a symbolic link");
        else if (error == ENOTDIR)
            folder.Refuse(rules, ENOTDIR, "it is not a directory");
        else
            folder.Refuse(rules, error, ErrorMessage(error));
        return folder;
    }
    struct stat status {};
    // A folder we have just made may have lost bits of its mode to the umask.
    if (made || (rules.tightenOwnMode && ::fstat(descriptor, &status) == 0 && status.st_uid == ::geteuid()))
        ::fchmod(descriptor, rules.mode);
    // Status is read again here, since the fchmod above may have changed it or the first fstat may
    // have been skipped.
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        folder.Refuse(rules, error, ErrorMessage(error));
    } else if (status.st_uid != ::geteuid()) {
        folder.Refuse(rules, EACCES,
                      "it belongs to another user (uid " + std::to_string(status.st_uid) + ")");
    } else if ((status.st_mode & 07777 & ~rules.mode) != 0) {
        folder.Refuse(rules, EACCES,
                      "its mode " + ModeText(status.st_mode) + " lets other users in (" +
                          ModeText(rules.mode) + " at most)");
    } else if (group && ::fchown(descriptor, static_cast<uid_t>(-1), *group) != 0) {
        folder.Refuse(rules, errno, ErrorMessage(errno));
    } else {
        // The descriptor is kept only on success. Every refusal falls through to the close below
        // and leaves m_descriptor at -1.
        folder.m_descriptor = descriptor;
        return folder;
    }
    ::close(descriptor);
    return folder;
}

// The source is left with -1, so its destructor closes nothing.
CRuntimeFolder::CRuntimeFolder(CRuntimeFolder&& other) noexcept
    : m_path(std::move(other.m_path)), m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_error(std::move(other.m_error)), m_errorCode(other.m_errorCode) {}

// The descriptor this object held is closed before it takes the other's.
CRuntimeFolder& CRuntimeFolder::operator=(CRuntimeFolder&& other) noexcept {
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_path = std::move(other.m_path);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_error = std::move(other.m_error);
        m_errorCode = other.m_errorCode;
    }
    return *this;
}

CRuntimeFolder::~CRuntimeFolder() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

int CRuntimeFolder::OpenFile(const std::string& name, int flags, mode_t mode) const {
    // A refused folder has no descriptor, and EBADF reports that without calling openat.
    if (m_descriptor < 0) {
        errno = EBADF;
        return -1;
    }
    return ::openat(m_descriptor, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
}

// m_descriptor is not touched, so IsUsable() stays false. Example: The runtime folder "/run/x"
// cannot be used: it is a symbolic link. followed by the rule's consequence.
void CRuntimeFolder::Refuse(const Rules& rules, int code, const std::string& reason) {
    m_errorCode = code;
    m_error = std::string("The ") + rules.name + " \"" + m_path.string() + "\" cannot be used: " + reason +
              ". " + rules.consequence;
}
