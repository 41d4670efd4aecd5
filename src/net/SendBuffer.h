// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

class NonBlockingSocket;
struct ResolvedAddress;

// Bytes a socket has not taken yet, sent in order once it takes more. Nothing is ever dropped while the
// socket is only full: the buffer grows past its first capacity when more comes meanwhile. Bytes the socket
// takes at once are never copied.
class SendBuffer {
public:
    static constexpr std::size_t InitialCapacity = 16384;

    // Where the bytes go: a connected socket, or a datagram socket and its peer (read at every send).
    explicit SendBuffer(NonBlockingSocket& socket, const ResolvedAddress* to = nullptr);

    // Queues `data` behind what waits and sends as much as the socket takes. Returns 0 (all went, or the
    // rest waits and IsBlocked), or the error of a send that failed; what waited is dropped then, and
    // `sentOfData` tells how many of `data`'s bytes had gone before.
    int Send(const unsigned char* data, int length, int& sentOfData);
    // Sends what waits; 0 or the error of a send that failed (what waited is dropped then).
    int Resume();
    // The socket refused the rest: it waits for the socket to become writable.
    bool IsBlocked() const { return m_blocked; }
    bool HasWaiting() const { return m_offset < m_bytes.size(); }
    int WaitingLength() const { return static_cast<int>(m_bytes.size() - m_offset); }
    void Clear();

private:
    void Append(const unsigned char* data, int length);
    // Sends what waits; 0 or the error of a send that failed, with what waited still there.
    int Flush();
    // Sends `length` bytes from `data` until the socket takes no more (it is blocked then); `sent` tells how
    // many went. 0, or the error of a send that failed.
    int SendFrom(const unsigned char* data, std::size_t length, std::size_t& sent);

    NonBlockingSocket& m_socket;
    const ResolvedAddress* m_to;
    std::vector<unsigned char> m_bytes;
    std::size_t m_offset = 0;
    bool m_blocked = false;
};
