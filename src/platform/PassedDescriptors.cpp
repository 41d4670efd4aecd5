// SPDX-License-Identifier: GPL-3.0-or-later
#include "PassedDescriptors.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Most descriptors one read takes; a client passes one per request.
constexpr std::size_t MaxPerRead = 4;

} // namespace

// Sends the bytes with one descriptor attached as SCM_RIGHTS. MSG_NOSIGNAL makes a closed peer
// give EPIPE instead of SIGPIPE, and an interrupted send is retried.
ssize_t SendWithDescriptor(int socket, const char* bytes, std::size_t length, int passed) {
    iovec data{const_cast<char*>(bytes), length};
    // The buffer is aligned for cmsghdr, zeroed, and sized by CMSG_SPACE for exactly one int.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passed, sizeof passed);
    ssize_t sent;
    do {
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

// Descriptors already owned are closed first. Clearing the source leaves nothing for it to close
// again.
OwnedDescriptors& OwnedDescriptors::operator=(OwnedDescriptors&& other) noexcept {
    if (this != &other) {
        Close();
        m_fds = std::move(other.m_fds);
        other.m_fds.clear();
    }
    return *this;
}

// Ownership moves to this object, and the source is emptied so no descriptor is closed twice.
void OwnedDescriptors::Append(OwnedDescriptors&& other) {
    m_fds.insert(m_fds.end(), other.m_fds.begin(), other.m_fds.end());
    other.m_fds.clear();
}

// The caller owns the returned descriptor. Descriptors come out in the order they were added, and
// -1 when none is left.
int OwnedDescriptors::TakeFirst() {
    if (m_fds.empty())
        return -1;
    const int fd = m_fds.front();
    m_fds.erase(m_fds.begin());
    return fd;
}

void OwnedDescriptors::Close() {
    for (const int fd : m_fds)
        ::close(fd);
    m_fds.clear();
}

ssize_t ReceiveWithDescriptors(int socket, char* buffer, std::size_t size, OwnedDescriptors& received,
                               bool& truncated) {
    iovec data{buffer, size};
    // There is room for MaxPerRead descriptors. A message with more is not delivered whole, and
    // MSG_CTRUNC is set, which `truncated` reports.
    alignas(cmsghdr) char control[CMSG_SPACE(MaxPerRead * sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_CMSG_CLOEXEC marks each received descriptor close-on-exec as it arrives.
    const ssize_t count = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    truncated = count >= 0 && (message.msg_flags & MSG_CTRUNC) != 0;
    if (count < 0)
        return count;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // The count comes from the header length. Two descriptors give CMSG_LEN(8), minus
        // CMSG_LEN(0) leaves 8 bytes, which is 2 ints.
        const std::size_t passed = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t index = 0; index < passed; ++index) {
            int fd;
            // memcpy is used because CMSG_DATA need not be aligned for int.
            std::memcpy(&fd, CMSG_DATA(header) + index * sizeof(int), sizeof fd);
            // Each descriptor is added after any that `received` already holds.
            received.Add(fd);
        }
    }
    return count;
}
