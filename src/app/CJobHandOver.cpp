// SPDX-License-Identifier: GPL-3.0-or-later
#include "CJobHandOver.h"

#include "CControlServer.h"
#include "CInstanceLock.h"
#include "CRuntimeFolder.h"
#include "ErrorText.h"
#include "LittleEndian.h"
#include "TransferRequest.h"
#include "UnixSocket.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// An instance that does not take the request within this time does not know it.
constexpr int AcceptTimeoutMs = 5000;
// How often the wait for the outcome looks whether the instance still runs.
constexpr int LivenessPollMs = 500;

// The first four bytes at `bytes`, read as a little-endian 32-bit word.
uint32_t Word(const char* bytes) {
    return little_endian::Read32(reinterpret_cast<const unsigned char*>(bytes));
}

// A bound datagram socket whose file goes with it.
class ClientSocket {
public:
    // A leftover file at the path is removed before binding, because binding fails when the file
    // exists. A path too long for sockaddr_un gives ENAMETOOLONG.
    explicit ClientSocket(const std::filesystem::path& path) : m_path(path) {
        const std::optional<sockaddr_un> address = UnixSocketAddress(path);
        if (!address) {
            m_error = ENAMETOOLONG;
            return;
        }
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ::unlink(path.c_str());
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
            m_error = errno;
    }
    // The socket's file stays in the folder after close, so it is removed here.
    ~ClientSocket() {
        if (m_fd >= 0)
            ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    int Fd() const { return m_fd; }
    int Error() const { return m_error; }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    int m_error = 0;
};

} // namespace

CJobHandOver::CJobHandOver(const CRuntimeFolder& runtimeFolder) : m_runtimeFolder(runtimeFolder) {}

// Tries the same lock without waiting: HeldElsewhere means the instance still runs. A lock taken
// by the probe is released when the probe goes out of scope.
bool CJobHandOver::InstanceRuns() const {
    CInstanceLock probe;
    return probe.Acquire(m_runtimeFolder, "Tolvex.lock") == CInstanceLock::Result::HeldElsewhere;
}

CJobHandOver::Result CJobHandOver::Run(uint32_t job, bool replace, const std::string& absolutePath) {
    Result result;
    // The process id in the name keeps hand-overs from different processes on separate reply
    // files.
    ClientSocket socket(m_runtimeFolder.Path() / ("job-" + std::to_string(::getpid()) + ".sock"));
    if (socket.Error() != 0) {
        result.failure = SystemErrorText(socket.Error());
        return result;
    }
    // Three little-endian words (request, job, flags) followed by the path bytes with no
    // terminator.
    std::string request;
    little_endian::Append32(request, transfer_request::Request);
    little_endian::Append32(request, job);
    little_endian::Append32(request, replace ? transfer_request::ReplaceFlag : 0);
    request += absolutePath;
    const std::optional<sockaddr_un> server =
        UnixSocketAddress(m_runtimeFolder.Path() / CControlServer::SocketName);
    if (!server) {
        result.failure = SystemErrorText(ENAMETOOLONG);
        return result;
    }
    // A partial send counts as a failure.
    if (::sendto(socket.Fd(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&*server),
                 sizeof *server) != static_cast<ssize_t>(request.size())) {
        result.failure = SystemErrorText(errno);
        return result;
    }
    bool accepted = false;
    int waitedMs = 0;
    // Large enough for the largest datagram the control server sends.
    std::string datagram(CControlServer::HeadSize + CControlServer::MaxPayload, '\0');
    for (;;) {
        pollfd ready{socket.Fd(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, LivenessPollMs);
        if (polled < 0 && errno != EINTR) {
            result.failure = SystemErrorText(errno);
            return result;
        }
        // A timeout or EINTR adds 500 ms. Without Accepted within 5000 ms (ten empty polls) the
        // job is given up. Once accepted, it waits for as long as the instance holds its lock.
        if (polled <= 0) {
            waitedMs += LivenessPollMs;
            if (!accepted && waitedMs >= AcceptTimeoutMs) {
                result.failure = "The running Tolvex did not take the job.";
                return result;
            }
            if (!InstanceRuns()) {
                result.failure = "The running Tolvex ended before the job did.";
                return result;
            }
            continue;
        }
        const ssize_t length = ::recv(socket.Fd(), datagram.data(), datagram.size(), 0);
        // Datagrams shorter than the head are ignored.
        if (length < static_cast<ssize_t>(CControlServer::HeadSize))
            continue;
        const uint32_t message = Word(datagram.data());
        if (message == transfer_request::Accepted) {
            accepted = true;
        } else if (message == transfer_request::Request) {
            result.answered = true;
            result.outcome = Word(datagram.data() + 4);
            result.messages = transfer_request::SplitMessages(
                std::string_view(datagram.data() + CControlServer::HeadSize,
                                 static_cast<std::size_t>(length) - CControlServer::HeadSize));
            return result;
        }
    }
}
