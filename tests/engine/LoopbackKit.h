// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LineRate.h"
#include "OwnedFd.h"
#include "SocketAddress.h"
#include "WaitFor.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// The outside of a port in tests, used as the world uses it: a serial application on the port's link and
// plain sockets on 127.0.0.1 as network peers. Nothing here uses the program's own classes.

class Descriptor : public OwnedFd {
public:
    using OwnedFd::OwnedFd;

    bool Send(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(Fd(), bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            else
                QCoreApplication::processEvents();
        }
        return true;
    }
    // Appends what can be read now; false once the other side has closed.
    bool ReadAvailable(std::string& into) const {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(Fd(), buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EIO);
        }
    }
    // Reads until `count` bytes arrived or the deadline passed, running the event loop meanwhile.
    std::string Receive(std::size_t count, int timeoutMs = 5000) const {
        std::string received;
        WaitFor(
            [&] {
                ReadAvailable(received);
                return received.size() >= count;
            },
            timeoutMs);
        return received;
    }
    // True when the other side closed within the deadline.
    bool WaitClosed(int timeoutMs = 5000) const {
        std::string ignored;
        return WaitFor([&] { return !ReadAvailable(ignored); }, timeoutMs);
    }
};

// A TCP listener on 127.0.0.1, or another loopback address such as ::1 (port 0 picks a free one).
inline Descriptor ListenOn(int port = 0, const std::string& host = "127.0.0.1") {
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress(host, port, length);
    Descriptor listener(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(listener.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener.Fd(), reinterpret_cast<const sockaddr*>(&address), length) < 0 ||
        ::listen(listener.Fd(), 4) < 0)
        listener.Close();
    return listener;
}

// Waits for a connection on the listener; a closed descriptor when none came in time.
inline Descriptor AcceptFrom(const Descriptor& listener, int timeoutMs = 5000) {
    Descriptor accepted;
    WaitFor(
        [&] {
            accepted = Descriptor(::accept4(listener.Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            return accepted.IsOpen();
        },
        timeoutMs);
    return accepted;
}

// A TCP connection to 127.0.0.1:port, made while the event loop runs.
inline Descriptor ConnectTo(int port) {
    Descriptor peer(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress("127.0.0.1", port, length);
    ::connect(peer.Fd(), reinterpret_cast<const sockaddr*>(&address), length);
    return peer;
}

// A port number nobody listens on, held for this test process until it ends: a socket stays bound to it
// without listening, so the program and the test may still bind and listen there (both reuse the address),
// while another test process asking for a free port at the same time is never given the same number.
inline int FreeTcpPort() {
    static std::vector<Descriptor> held;
    Descriptor probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(probe.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress("127.0.0.1", 0, length);
    ::bind(probe.Fd(), reinterpret_cast<const sockaddr*>(&address), length);
    const int port = LocalPortOf(probe.Fd());
    held.push_back(std::move(probe));
    return port;
}

// A UDP socket bound to 127.0.0.1 (port 0 picks a free one).
inline Descriptor UdpOn(int port = 0) {
    Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress("127.0.0.1", port, length);
    if (::bind(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), length) < 0)
        socket.Close();
    return socket;
}

inline bool SendDatagram(const Descriptor& socket, const std::string& bytes, int port) {
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress("127.0.0.1", port, length);
    return ::sendto(socket.Fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                    length) == static_cast<ssize_t>(bytes.size());
}

// A serial application: opens the port's link as a terminal program does and sets it raw.
inline Descriptor OpenSerial(const std::string& path) {
    Descriptor serial(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (serial.IsOpen()) {
        termios settings{};
        ::tcgetattr(serial.Fd(), &settings);
        ::cfmakeraw(&settings);
        ::cfsetspeed(&settings, B115200);
        ::tcsetattr(serial.Fd(), TCSANOW, &settings);
    }
    return serial;
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
    std::string text;
    Descriptor file(::open(path.c_str(), O_RDONLY));
    if (!file.IsOpen())
        return text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(file.Fd(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Bytes per second that arrive at `receiver` while `total` bytes pass, measured from the first batch on.
inline double ArrivalRate(const Descriptor& receiver, std::size_t total) {
    std::size_t received = 0;
    std::size_t firstBatch = 0;
    std::chrono::steady_clock::time_point first, last;
    const bool whole = WaitFor(
        [&] {
            std::string bytes;
            receiver.ReadAvailable(bytes);
            if (!bytes.empty() && received == 0) {
                first = std::chrono::steady_clock::now();
                firstBatch = bytes.size();
            }
            received += bytes.size();
            last = std::chrono::steady_clock::now();
            return received >= total;
        },
        10000);
    return whole ? MeasuredRate(total, firstBatch, first, last) : 0.0;
}
