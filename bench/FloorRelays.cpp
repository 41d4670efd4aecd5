// SPDX-License-Identifier: GPL-3.0-or-later
#include "FloorRelays.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

// Each read of a relay takes at most this many bytes, and a Direction holds one such block until
// every byte of it has been written.
constexpr std::size_t RelayBufferBytes = 65536;

// A pseudo-terminal whose slave end is reached through `link`; the relay keeps the slave open, so the
// master never reads an error while no application holds the port.
struct Terminal {
    int master = -1;
    int slave = -1;
};

// Gives the slave raw settings so that bytes pass unchanged, with no echo or line editing. It
// replaces whatever is at `link` with a symlink to the slave's device name. Returns false when
// openpty or symlink fails.
bool OpenTerminal(const std::string& link, Terminal& terminal) {
    if (::openpty(&terminal.master, &terminal.slave, nullptr, nullptr, nullptr) != 0)
        return false;
    termios settings{};
    ::tcgetattr(terminal.slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(terminal.slave, TCSANOW, &settings);
    ::unlink(link.c_str());
    return ::symlink(::ttyname(terminal.slave), link.c_str()) == 0;
}

// Connects to the peer on loopback and switches TCP_NODELAY on, so that small writes go out at
// once. Returns -1 when socket or connect fails.
int ConnectToPeer(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// One direction of one port in the epoll relay: what was read from `from` and not yet taken by `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(RelayBufferBytes);
    // The bytes from start up to end are read but not yet written; start equal to end means empty,
    // and Move then sets both back to 0.
    std::size_t start = 0;
    std::size_t end = 0;
};

// Both descriptors of a port are watched for what their two directions need: reading while the direction
// out of them holds nothing, writing while the direction into them holds something.
struct EpollPort {
    Direction toNetwork;
    Direction toTerminal;
};

// A descriptor of a port and the events it is watched for now.
struct Watched {
    EpollPort* port;
    int fd;
    uint32_t events;
};

// Changes the watch only when what it needs changed: an epoll_ctl per wake-up would double the calls.
void Rewatch(int epoll, Watched& watched, bool read, bool write) {
    // For example, a terminal watch whose outgoing direction is empty while its incoming one holds
    // bytes gets EPOLLIN|EPOLLOUT.
    const uint32_t events = (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
    if (events == watched.events)
        return;
    watched.events = events;
    epoll_event event{};
    event.events = events;
    event.data.ptr = &watched;
    ::epoll_ctl(epoll, EPOLL_CTL_MOD, watched.fd, &event);
}

bool Holds(const Direction& direction) {
    return direction.start != direction.end;
}

// A side is read only while its outgoing block is empty, so a side that stops taking bytes stops
// the reading of the other side. No second buffer is ever filled.
void UpdateWatches(int epoll, EpollPort& port, Watched& terminal, Watched& socket) {
    Rewatch(epoll, terminal, !Holds(port.toNetwork), Holds(port.toTerminal));
    Rewatch(epoll, socket, !Holds(port.toTerminal), Holds(port.toNetwork));
}

// Reads into an empty direction and writes what it holds; false when its source ended.
bool Move(Direction& direction) {
    // Reading only into an empty block means a block is never overwritten before it is written
    // out. EAGAIN (nothing ready) and EIO (no application holds the slave) leave the direction
    // empty and keep the port alive.
    if (direction.start == direction.end) {
        const ssize_t n = ::read(direction.from, direction.buffer.get(), RelayBufferBytes);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EIO))
            return false;
        direction.start = 0;
        direction.end = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // Writes until the block is done or the destination takes nothing, which on a nonblocking
    // descriptor is EAGAIN. The rest waits for the next EPOLLOUT.
    while (direction.start < direction.end) {
        const ssize_t n =
            ::write(direction.to, direction.buffer.get() + direction.start, direction.end - direction.start);
        if (n <= 0)
            break;
        direction.start += static_cast<std::size_t>(n);
    }
    if (direction.start == direction.end)
        direction.start = direction.end = 0;
    return true;
}

// Every descriptor is made nonblocking and watched for input, with data.ptr pointing at its
// Watched entry. Returns 1 when epoll_wait fails other than with EINTR, and 0 as soon as any
// port's source has ended. The vectors are never resized, so the pointers held by epoll stay
// valid.
int RunEpoll(const std::vector<Terminal>& terminals, const std::vector<int>& sockets) {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<EpollPort> ports(terminals.size());
    // Entry 2i is port i's master and 2i+1 its socket; both UpdateWatches and the index computed
    // below rely on this layout.
    std::vector<Watched> watched(2 * terminals.size());
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        EpollPort& port = ports[i];
        port.toNetwork.from = port.toTerminal.to = terminals[i].master;
        port.toTerminal.from = port.toNetwork.to = sockets[i];
        watched[2 * i] = {&port, terminals[i].master, EPOLLIN};
        watched[2 * i + 1] = {&port, sockets[i], EPOLLIN};
        for (Watched* one : {&watched[2 * i], &watched[2 * i + 1]}) {
            ::fcntl(one->fd, F_SETFL, ::fcntl(one->fd, F_GETFL) | O_NONBLOCK);
            epoll_event event{};
            event.events = one->events;
            event.data.ptr = one;
            ::epoll_ctl(epoll, EPOLL_CTL_ADD, one->fd, &event);
        }
    }
    epoll_event ready[256];
    for (;;) {
        const int count = ::epoll_wait(epoll, ready, 256, -1);
        if (count < 0 && errno != EINTR)
            return 1;
        for (int e = 0; e < count; ++e) {
            Watched& seen = *static_cast<Watched*>(ready[e].data.ptr);
            EpollPort& port = *seen.port;
            // toNetwork.from is always the master, so this tells the terminal side from the socket
            // side.
            const bool terminal = seen.fd == port.toNetwork.from;
            Direction& outOf = terminal ? port.toNetwork : port.toTerminal;
            Direction& into = terminal ? port.toTerminal : port.toNetwork;
            // EPOLLHUP and EPOLLERR also lead to a read, so that the read itself reports the end
            // or the error.
            if ((ready[e].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !Move(outOf))
                return 0;
            if ((ready[e].events & EPOLLOUT) && !Move(into))
                return 0;
            // The pointer difference gives the port's index: the third port gives 2, and its
            // watches sit at 4 and 5.
            const std::size_t index = static_cast<std::size_t>(&port - ports.data());
            UpdateWatches(epoll, port, watched[2 * index], watched[2 * index + 1]);
        }
    }
}

void CopyBlocking(int from, int to) {
    std::vector<char> buffer(RelayBufferBytes);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EIO) {
            // No application holds the port yet.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (n <= 0)
            return;
        for (ssize_t done = 0, w; done < n && (w = ::write(to, buffer.data() + done, n - done)) > 0;)
            done += w;
    }
}

// Starts one blocking copy per direction of every port and joins them all, so it returns only once
// every copy has ended.
int RunThreadPerDirection(const std::vector<Terminal>& terminals, const std::vector<int>& sockets) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        threads.emplace_back(CopyBlocking, terminals[i].master, sockets[i]);
        threads.emplace_back(CopyBlocking, sockets[i], terminals[i].master);
    }
    for (std::thread& thread : threads)
        thread.join();
    return 0;
}

} // namespace

const char* NameOf(FloorRelay relay) {
    return relay == FloorRelay::Epoll ? "epoll" : "threads";
}

std::vector<std::string> FloorRelayArguments(FloorRelay relay, const std::string& linkPrefix,
                                             const std::vector<int>& peerPorts) {
    // Two peers at 5000 and 5001 give {"relay", "epoll", prefix, "5000", "5001"}; RunFloorRelay
    // reads these as argv, starting after "relay".
    std::vector<std::string> arguments{"relay", NameOf(relay), linkPrefix};
    for (int port : peerPorts)
        arguments.push_back(std::to_string(port));
    return arguments;
}

// argv[0] is the kind, argv[1] the link prefix and the rest are peer ports. Fewer than three
// arguments return 2. Every port is connected and given its terminal before any relaying starts,
// and the first failure returns 1. Any kind other than "epoll" runs the threads.
int RunFloorRelay(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string kind = argv[0];
    const std::string linkPrefix = argv[1];
    std::vector<Terminal> terminals;
    std::vector<int> sockets;
    for (int i = 2; i < argc; ++i) {
        Terminal terminal;
        const int socket = ConnectToPeer(std::atoi(argv[i]));
        // i - 1 numbers the links from 1, so argv[2] gets the prefix followed by "1", matching
        // FloorRelayArguments.
        if (socket < 0 || !OpenTerminal(linkPrefix + std::to_string(i - 1), terminal)) {
            std::perror("floor relay");
            return 1;
        }
        terminals.push_back(terminal);
        sockets.push_back(socket);
    }
    return kind == NameOf(FloorRelay::Epoll) ? RunEpoll(terminals, sockets)
                                             : RunThreadPerDirection(terminals, sockets);
}

} // namespace bench
