// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OwnedFd.h"
#include "WaitFor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Another program of the user, as the control socket sees it: a Unix datagram socket bound to an address
// of its own in `folder`, so that answers can reach it. Nothing here uses the program's own classes.
class ControlClient {
public:
    explicit ControlClient(const std::filesystem::path& folder)
        : m_socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        static std::atomic<int> counter{0};
        const std::string path = (folder / ("client-" + std::to_string(counter++) + ".sock")).string();
        sockaddr_un address = AddressOf(path);
        ::unlink(path.c_str());
        if (::bind(m_socket.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            m_socket.Close();
    }

    bool IsOpen() const { return m_socket.IsOpen(); }

    // Sends the three words, little-endian, and then `extra`; false when the send failed.
    bool Send(const std::filesystem::path& server, uint32_t message, uint32_t wParam = 0, uint32_t lParam = 0,
              const std::string& extra = {}) const {
        std::string datagram;
        for (uint32_t word : {message, wParam, lParam})
            for (int shift = 0; shift < 32; shift += 8)
                datagram.push_back(static_cast<char>((word >> shift) & 0xFF));
        return SendRaw(server, datagram + extra);
    }
    bool SendRaw(const std::filesystem::path& server, const std::string& datagram) const {
        const sockaddr_un address = AddressOf(server.string());
        return ::sendto(m_socket.Fd(), datagram.data(), datagram.size(), 0,
                        reinterpret_cast<const sockaddr*>(&address),
                        sizeof address) == static_cast<ssize_t>(datagram.size());
    }

    // The next answer's three words, running the event loop while waiting; nullopt when none came in time.
    std::optional<std::array<uint32_t, 3>> Receive(int timeoutMs = 5000) const {
        unsigned char bytes[64];
        ssize_t length = -1;
        WaitFor(
            [&] {
                length = ::recv(m_socket.Fd(), bytes, sizeof bytes, 0);
                return length >= 0;
            },
            timeoutMs);
        if (length != 12)
            return std::nullopt;
        std::array<uint32_t, 3> words{};
        for (int i = 0; i < 3; ++i)
            words[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                       static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
        return words;
    }

private:
    static sockaddr_un AddressOf(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }

    OwnedFd m_socket;
};

// A shared-memory object name no other test run uses.
inline std::string UniqueBlockName() {
    static std::atomic<int> counter{0};
    return "/tolvex-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The 120-byte creation request as a requesting program writes it.
struct CreationRequestBytes {
    std::array<unsigned char, 120> bytes{};

    CreationRequestBytes& Mode(unsigned char mode) {
        bytes[0] = mode;
        return *this;
    }
    // Dotted IPv4 text; written in network byte order.
    CreationRequestBytes& PeerAddress(const std::string& dotted) {
        unsigned parts[4] = {};
        std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<unsigned char>(parts[i]);
        return *this;
    }
    CreationRequestBytes& PeerPort(int port) { return U16(8, port); }
    CreationRequestBytes& HostName(const std::string& name) {
        std::memcpy(bytes.data() + 10, name.data(), std::min<std::size_t>(name.size(), 64));
        return *this;
    }
    CreationRequestBytes& LocalPort(int port) { return U16(74, port); }
    CreationRequestBytes& Flags(unsigned char tls, unsigned char telcom, unsigned char autoStart,
                                unsigned char keepAlive) {
        bytes[114] = tls;
        bytes[115] = telcom;
        bytes[116] = autoStart;
        bytes[117] = keepAlive;
        return *this;
    }

    // Writes the request into the existing object of that name; false when it cannot be opened.
    bool WriteTo(const std::string& objectName) const {
        OwnedFd object(::shm_open(objectName.c_str(), O_RDWR, 0));
        return object.IsOpen() && ::pwrite(object.Fd(), bytes.data(), bytes.size(), 0) == 120;
    }

private:
    CreationRequestBytes& U16(std::size_t offset, int value) {
        bytes[offset] = static_cast<unsigned char>(value & 0xFF);
        bytes[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
        return *this;
    }
};
