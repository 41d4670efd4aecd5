// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegularFile.h"

#include "ErrorText.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> ReadRegularFile(int descriptor, std::size_t limit) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return std::nullopt;
    // fstat looks at what was actually opened, not at whatever the name points to now.
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return std::nullopt;
    }
    // st_size is only a first check: the file may grow while it is read, so the loop checks the
    // limit again.
    if (static_cast<std::size_t>(status.st_size) > limit) {
        errno = EFBIG;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    while (true) {
        // The read offset is the count already read, so the descriptor's own offset never moves.
        // After 4096 bytes, for example, the next read starts at 4096.
        const ssize_t count = ::pread(descriptor, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        // A count of 0 is the end of the file.
        if (count == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
        if (bytes.size() > limit) {
            errno = EFBIG;
            return std::nullopt;
        }
    }
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t limit) {
    // O_NONBLOCK keeps the open of a FIFO from waiting, and O_NOCTTY keeps a terminal from
    // becoming the controlling terminal.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<std::string> content = ReadRegularFile(descriptor, limit);
    // close may overwrite errno, so the read's errno is kept and put back.
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return content;
}

namespace {

int WriteAll(int descriptor, const void* bytes, std::size_t length) {
    const char* next = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < length) {
        // Each write starts at the offset already written. A write of 0 bytes or one cut short by
        // EINTR is simply tried again.
        const ssize_t wrote = ::pwrite(descriptor, next + done, length - done, static_cast<off_t>(done));
        if (wrote < 0 && errno != EINTR)
            return errno;
        if (wrote > 0)
            done += static_cast<std::size_t>(wrote);
    }
    return ::fsync(descriptor) == 0 ? 0 : errno;
}

} // namespace

int ReplaceRegularFile(const std::filesystem::path& file, const void* bytes, std::size_t length) {
    struct stat existing {};
    // lstat sees a symbolic link as not regular, so a link is refused. A missing name goes on to
    // be created.
    if (::lstat(file.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
    // The pid and the counter keep temporary names apart across processes and threads, and O_EXCL
    // refuses a name that is already there.
    static std::atomic<unsigned> counter = 0;
    const std::string temporary =
        file.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return errno;
    int error = WriteAll(descriptor, bytes, length);
    // A close error counts only when the write succeeded, so the first error is the one returned.
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0)
        error = errno;
    // The temporary file is removed on any failure.
    if (error != 0)
        ::unlink(temporary.c_str());
    return error;
}

int OverwriteRegularFile(int descriptor, const void* bytes, std::size_t length) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    // Cutting to 0 first means shorter content leaves no old tail: a 10-byte file given 4 bytes
    // ends up holding 4.
    if (::ftruncate(descriptor, 0) != 0)
        return errno;
    return WriteAll(descriptor, bytes, length);
}

std::string RegularFileErrorText(int error) {
    if (error == EINVAL)
        return "It is not a regular file: a FIFO, a device or a socket is never read or replaced.\n";
    return SystemErrorText(error);
}
