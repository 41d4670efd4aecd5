// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <vector>

// Open files handed over a Unix stream socket (SCM_RIGHTS): a client gives the program a file it opened
// itself, so the program reads or writes only what the client could, where the client meant it.

// Descriptors received and not yet handed on; those left are closed with the list.
class OwnedDescriptors {
public:
    OwnedDescriptors() = default;
    OwnedDescriptors(OwnedDescriptors&& other) noexcept : m_fds(std::move(other.m_fds)) {
        other.m_fds.clear();
    }
    OwnedDescriptors& operator=(OwnedDescriptors&& other) noexcept;
    OwnedDescriptors(const OwnedDescriptors&) = delete;
    OwnedDescriptors& operator=(const OwnedDescriptors&) = delete;
    ~OwnedDescriptors() { Close(); }

    void Add(int fd) { m_fds.push_back(fd); }
    // Moves the other's descriptors to the end of this list.
    void Append(OwnedDescriptors&& other);
    // The oldest, now the caller's to close; -1 when none is left.
    int TakeFirst();
    std::size_t Size() const { return m_fds.size(); }
    bool Empty() const { return m_fds.empty(); }
    void Close();

private:
    std::vector<int> m_fds;
};

// Sends the first bytes with `passed` attached, as sendmsg does; the count sent, -1 with errno set.
ssize_t SendWithDescriptor(int socket, const char* bytes, std::size_t length, int passed);

// Reads as recv does and appends the descriptors that came with the bytes to `received` (close-on-exec).
// Descriptors the buffer could not hold are closed by the kernel; `truncated` then tells so.
ssize_t ReceiveWithDescriptors(int socket, char* buffer, std::size_t size, OwnedDescriptors& received,
                               bool& truncated);
