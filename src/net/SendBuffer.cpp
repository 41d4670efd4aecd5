// SPDX-License-Identifier: GPL-3.0-or-later
#include "SendBuffer.h"

#include "AddressResolver.h"
#include "NonBlockingSocket.h"

#include <algorithm>
#include <cerrno>

// Keeps what a non-blocking socket refused and sends it in order later. When nothing waits, Send
// offers the caller's bytes straight to the socket and copies only the remainder; otherwise they
// go behind the waiting bytes and all are flushed. m_offset marks how much of m_bytes has gone,
// and the sent front is erased only when an append would outgrow the capacity. A hard send error
// drops everything waiting.
SendBuffer::SendBuffer(NonBlockingSocket& socket, const ResolvedAddress* to) : m_socket(socket), m_to(to) {}

void SendBuffer::Append(const unsigned char* data, int length) {
    if (length == 0)
        return;
    // Only bytes the socket did not take need room: a port whose socket keeps up (and the thousands that
    // wait idle) never holds a buffer.
    if (m_bytes.capacity() == 0)
        m_bytes.reserve(std::max(InitialCapacity, static_cast<std::size_t>(length)));
    // Everything waiting has gone: the vector restarts at its front, keeping its capacity, with
    // nothing to move.
    if (m_offset == m_bytes.size()) {
        m_bytes.clear();
        m_offset = 0;
    } else if (m_bytes.size() + static_cast<std::size_t>(length) > m_bytes.capacity()) {
        // Make room at the front before the buffer has to grow.
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_offset));
        m_offset = 0;
    }
    m_bytes.insert(m_bytes.end(), data, data + length);
}

int SendBuffer::Send(const unsigned char* data, int length, int& sentOfData) {
    if (!HasWaiting()) {
        // Nothing waits: the socket takes what it can straight from the caller, the rest waits.
        std::size_t sent = 0;
        const int error = SendFrom(data, static_cast<std::size_t>(length), sent);
        if (error != 0) {
            sentOfData = static_cast<int>(sent);
            Clear();
            return error;
        }
        Append(data + sent, length - static_cast<int>(sent));
        sentOfData = length;
        return 0;
    }
    Append(data, length);
    // Index of the new bytes' first byte: with 100 waiting from offset 0 and 50 appended, start is
    // 100, and a flush that fails after 120 bytes leaves m_offset at 120, so 20 of data count as
    // sent.
    const std::size_t start = m_bytes.size() - static_cast<std::size_t>(length);
    const int error = Flush();
    sentOfData = error == 0 ? length : static_cast<int>(m_offset > start ? m_offset - start : 0);
    if (error != 0)
        Clear();
    return error;
}

int SendBuffer::Resume() {
    const int error = Flush();
    if (error != 0)
        Clear();
    return error;
}

int SendBuffer::Flush() {
    std::size_t sent = 0;
    const int error = SendFrom(m_bytes.data() + m_offset, m_bytes.size() - m_offset, sent);
    // Advanced even when the send failed, so Send can tell how far the caller's bytes got.
    m_offset += sent;
    if (error == 0 && !HasWaiting())
        Clear();
    return error;
}

int SendBuffer::SendFrom(const unsigned char* data, std::size_t length, std::size_t& sent) {
    sent = 0;
    while (sent < length) {
        const unsigned char* next = data + sent;
        const int rest = static_cast<int>(length - sent);
        const int taken =
            m_to ? m_socket.SendTo(next, rest, m_to->Address(), m_to->length) : m_socket.Send(next, rest);
        if (taken >= 0) {
            sent += static_cast<std::size_t>(taken);
            continue;
        }
        const int error = m_socket.LastError();
        // A full socket is no error: the rest stays for Resume once the socket is writable again.
        if (error == EAGAIN || error == EWOULDBLOCK) {
            m_blocked = true;
            return 0;
        }
        return error;
    }
    return 0;
}

void SendBuffer::Clear() {
    m_bytes.clear();
    m_offset = 0;
    m_blocked = false;
}
