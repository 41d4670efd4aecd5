// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegularFile.h"

#include "ErrorText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t limit) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<std::string> content;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        // errno is set by fstat.
    } else if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    } else if (static_cast<std::size_t>(status.st_size) > limit) {
        errno = EFBIG;
    } else {
        std::string bytes;
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(descriptor, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
            if (count > 0)
                bytes.append(buffer, static_cast<std::size_t>(count));
            if (bytes.size() > limit) {
                errno = EFBIG;
                count = -1;
                break;
            }
        }
        if (count == 0)
            content = std::move(bytes);
    }
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return content;
}

std::string RegularFileErrorText(int error) {
    if (error == EINVAL)
        return "It is not a regular file: a FIFO, a device or a socket is never read.\n";
    return SystemErrorText(error);
}
