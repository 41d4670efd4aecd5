// SPDX-License-Identifier: GPL-3.0-or-later
#include "SendBuffer.h"

#include "AddressResolver.h"
#include "NonBlockingSocket.h"

#include <cerrno>

SendBuffer::SendBuffer(NonBlockingSocket& socket, const ResolvedAddress* to) : m_socket(socket), m_to(to) {
    m_bytes.reserve(InitialCapacity);
}

void SendBuffer::Append(const unsigned char* data, int length) {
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
    Append(data, length);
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
    while (m_offset < m_bytes.size()) {
        const unsigned char* next = m_bytes.data() + m_offset;
        const int length = static_cast<int>(m_bytes.size() - m_offset);
        const int sent =
            m_to ? m_socket.SendTo(next, length, m_to->Address(), m_to->length) : m_socket.Send(next, length);
        if (sent >= 0) {
            m_offset += static_cast<std::size_t>(sent);
            continue;
        }
        const int error = m_socket.LastError();
        if (error == EAGAIN || error == EWOULDBLOCK) {
            m_blocked = true;
            return 0;
        }
        return error;
    }
    Clear();
    return 0;
}

void SendBuffer::Clear() {
    m_bytes.clear();
    m_offset = 0;
    m_blocked = false;
}
