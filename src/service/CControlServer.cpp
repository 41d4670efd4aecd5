// SPDX-License-Identifier: GPL-3.0-or-later
#include "CControlServer.h"

#include "LittleEndian.h"
#include "UnixSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Datagrams handled per wake-up, so a flood cannot hold the event loop.
constexpr int DatagramsPerWakeUp = 64;

// Message 9930 (0x26CA), for instance, starts with the bytes CA 26 00 00, followed by wParam and
// then lParam in the same form.
std::string Head(uint32_t message, uint32_t wParam, uint32_t lParam) {
    std::string head;
    little_endian::Append32(head, message);
    little_endian::Append32(head, wParam);
    little_endian::Append32(head, lParam);
    return head;
}

} // namespace

// On a failed bind, m_fd stays -1, no notifier is made and the errno is kept. IsListening is then
// false and Reply answers EBADF.
CControlServer::CControlServer(const std::filesystem::path& runtimeDirectory, QObject* parent)
    : QObject(parent), m_path(runtimeDirectory / SocketName) {
    const BoundUnixSocket bound = BindUnixSocket(SOCK_DGRAM, m_path, S_IRUSR | S_IWUSR);
    if (bound.fd < 0) {
        m_error = bound.error;
        return;
    }
    m_fd = bound.fd;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &CControlServer::ReadDatagrams);
}

// The notifier is dropped before the descriptor is closed, so it never watches a closed fd. The
// path is unlinked only when this server bound it.
CControlServer::~CControlServer() {
    if (m_fd < 0)
        return;
    m_notifier.reset();
    ::close(m_fd);
    ::unlink(m_path.c_str());
}

// A later call for the same number replaces both the handler and its payload rule.
void CControlServer::Handle(uint32_t message, Payload payload, Handler handler) {
    m_kinds[message] = Kind{payload, std::move(handler)};
}

// The buffer holds 12 + 8192 = 8204 bytes. With MSG_TRUNC, recvfrom returns a datagram's real
// length even when it was longer than the buffer, so an oversized one is seen and skipped, not
// dispatched cut short.
void CControlServer::ReadDatagrams() {
    std::vector<unsigned char> buffer(HeadSize + MaxPayload);
    // A handler may show a modal box whose event loop would otherwise come back here.
    m_notifier->setEnabled(false);
    // The loop stops after 64 datagrams or at the first failed receive, and what remains waits for
    // a later wake-up.
    for (int count = 0; count < DatagramsPerWakeUp; ++count) {
        sockaddr_un sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t length = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_TRUNC,
                                          reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (length < 0)
            break;
        if (static_cast<std::size_t>(length) > buffer.size())
            continue;
        Dispatch(buffer.data(), static_cast<std::size_t>(length), sender, senderLength);
    }
    m_notifier->setEnabled(true);
}

// Three checks run in turn: a datagram shorter than the 12-byte head is dropped, an unregistered
// number is dropped, and a Payload::None kind must be exactly 12 bytes. The 8192-byte payload
// limit has already been enforced in ReadDatagrams.
void CControlServer::Dispatch(const unsigned char* bytes, std::size_t length, const sockaddr_un& sender,
                              socklen_t senderLength) {
    if (length < HeadSize)
        return;
    const auto kind = m_kinds.find(little_endian::Read32(bytes));
    if (kind == m_kinds.end() || (kind->second.payload == Payload::None && length != HeadSize))
        return;
    ControlMessage message;
    message.message = little_endian::Read32(bytes);
    message.wParam = little_endian::Read32(bytes + 4);
    message.lParam = little_endian::Read32(bytes + 8);
    message.payload.assign(reinterpret_cast<const char*>(bytes + HeadSize), length - HeadSize);
    message.sender = sender;
    message.senderLength = senderLength;
    // The handler may replace itself; it runs on a copy.
    const Handler handler = kind->second.handler;
    handler(message);
}

// A senderLength no longer than the address family means the sender has no bound path to answer.
// MSG_DONTWAIT keeps a full receiver from blocking the event loop; that case comes back as the
// errno instead, as does a short send.
int CControlServer::Reply(const ControlMessage& to, uint32_t message, uint32_t wParam, uint32_t lParam,
                          std::string_view payload) const {
    if (m_fd < 0)
        return EBADF;
    if (to.senderLength <= static_cast<socklen_t>(sizeof(sa_family_t)))
        return EDESTADDRREQ;
    std::string datagram = Head(message, wParam, lParam);
    datagram.append(payload);
    const ssize_t sent = ::sendto(m_fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&to.sender), to.senderLength);
    return sent == static_cast<ssize_t>(datagram.size()) ? 0 : errno;
}

// Notify needs no running server object. Its socket is unbound, so a Reply from the receiving side
// would get EDESTADDRREQ. The socket is closed on every path after it is opened.
int CControlServer::Notify(const std::filesystem::path& runtimeDirectory, uint32_t message, uint32_t wParam,
                           uint32_t lParam) {
    const std::optional<sockaddr_un> server = UnixSocketAddress(runtimeDirectory / SocketName);
    if (!server)
        return ENAMETOOLONG;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    const std::string datagram = Head(message, wParam, lParam);
    const ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&*server), sizeof *server);
    // errno is taken before close(), which could overwrite it.
    const int error = sent == static_cast<ssize_t>(datagram.size()) ? 0 : errno;
    ::close(fd);
    return error;
}
