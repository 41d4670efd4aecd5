// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClientTransferFile.h"

#include "RegularFile.h"
#include "ServiceFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Trailing line ends of a system text, which a sentence goes on after.
std::string Sentence(std::string text) {
    // Only CR and LF are taken off the end, so a message such as "No such file\n" can have text
    // added after it.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

void ClientTransferFile::Fail(const std::filesystem::path& file, const std::string& why) {
    m_error = file.string() + ": " + why;
}

ClientTransferFile ClientTransferFile::ForReading(const std::filesystem::path& file) {
    ClientTransferFile opened;
    // O_NONBLOCK keeps the open of a FIFO or device from hanging, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    // Told as the store's jobs and a running Tolvex tell it.
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
        // errno comes from whichever of open or fstat failed.
        opened.m_error = RegularFileErrorText(errno);
    } else if (!S_ISREG(status.st_mode)) {
        // A directory is reported as EISDIR and any other non-regular file as EINVAL. The
        // descriptor is closed below.
        opened.m_error = RegularFileErrorText(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    } else {
        opened.m_descriptor = descriptor;
        return opened;
    }
    if (descriptor >= 0)
        ::close(descriptor);
    return opened;
}

ClientTransferFile ClientTransferFile::ForBackup(const std::filesystem::path& file) {
    ClientTransferFile opened;
    // The store folder is refused before anything is created.
    if (ServiceFiles::InStoreFolder(file)) {
        opened.Fail(file, ServiceFiles::StoreFolderRefusal);
        return opened;
    }
    struct stat existing {};
    // lstat does not follow links, so a symbolic link at the final name is refused as EINVAL. A
    // name that does not exist yet passes.
    if (::lstat(file.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        opened.Fail(file, Sentence(RegularFileErrorText(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL)));
        return opened;
    }
    // The new file is named from the final name and the process id, for example "a.vsp.tmp-4242".
    const std::filesystem::path written = file.string() + ".tmp-" + std::to_string(::getpid());
    // O_EXCL with O_NOFOLLOW fails on any existing entry of that name, a link included, instead of
    // writing through it.
    const int descriptor =
        ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        opened.Fail(file, Sentence(RegularFileErrorText(errno)));
        return opened;
    }
    opened.m_descriptor = descriptor;
    opened.m_final = file;
    // A non-empty m_written marks a backup that is not yet committed.
    opened.m_written = written;
    return opened;
}

// The source is left with descriptor -1 and an empty written path, so its destructor neither
// closes nor unlinks anything.
ClientTransferFile::ClientTransferFile(ClientTransferFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_final(std::move(other.m_final)),
      m_written(std::exchange(other.m_written, {})), m_error(std::move(other.m_error)) {}

ClientTransferFile::~ClientTransferFile() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    // An uncommitted new file is removed, which leaves any earlier file of the final name whole.
    if (!m_written.empty())
        ::unlink(m_written.c_str());
}

int ClientTransferFile::Commit() {
    // A file opened for reading has no written path, so Commit does nothing and reports success.
    if (m_written.empty())
        return 0;
    struct stat existing {};
    // The final name is checked again at commit, so something non-regular put there since is not
    // replaced.
    if (::lstat(m_final.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
    // rename replaces the old file in one step. On failure the new file stays until the destructor
    // removes it.
    if (::rename(m_written.c_str(), m_final.c_str()) != 0)
        return errno;
    // Once the rename is done the written path is cleared, so the destructor does not unlink it.
    m_written.clear();
    return 0;
}
