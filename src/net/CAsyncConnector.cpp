// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAsyncConnector.h"

#include "CVSPLog.h"

#include <cstring>
#include <new>
#include <utility>

CAsyncConnector::CAsyncConnector(SSL_CTX* context, IConnectorCallback& callback, CVSPLog& portLog,
                                 CVSPLog& programLog)
    : COpenSSLConnectorBase(context, portLog, programLog), m_callback(callback) {}

void CAsyncConnector::Write(const unsigned char* data, int length) {
    try {
        // Copied so the caller may reuse its buffer; a negative length queues an empty node, which
        // GiveBack discards.
        m_outgoing.emplace_back(data, data + (length > 0 ? length : 0));
    } catch (const std::bad_alloc&) {
        // On allocation failure the bytes are lost and no pump runs.
        m_programLog.WriteSystemText("[ERROR] CAsyncConnector::Write memory allocation\r\n");
        return;
    }
    Pump(PumpReason::ApplicationData);
}

void CAsyncConnector::ReadCompleted(const unsigned char* data, int length) {
    try {
        m_incoming.emplace_back(data, data + (length > 0 ? length : 0));
    } catch (const std::bad_alloc&) {
        m_programLog.WriteSystemText("[ERROR] CAsyncConnector::ReadCompleted memory allocation\r\n");
        return;
    }
    Pump(PumpReason::NetworkData);
}

void CAsyncConnector::Reset() {
    // Drops queued bytes both ways; bytes already in the plaintext buffer stay.
    m_outgoing.clear();
    m_incoming.clear();
}

void CAsyncConnector::ConsumePlaintext(int count) {
    if (count <= 0)
        return;
    // Clamped, so asking for more than is held empties the buffer: with 10 held and 15 asked, 0
    // are left.
    if (count > m_plaintextLength)
        count = m_plaintextLength;
    // The rest moves to the front: with 10 held and 4 consumed, bytes 4..9 end up at 0..5.
    std::memmove(m_plaintext, m_plaintext + count, static_cast<std::size_t>(m_plaintextLength - count));
    m_plaintextLength -= count;
}

void CAsyncConnector::HasPending(bool& incoming, bool& outgoing) const {
    incoming = !m_incoming.empty();
    outgoing = !m_outgoing.empty();
}

// Returns false only when nothing of a non-empty node was used, putting it back whole at the front
// so the order is kept.
bool CAsyncConnector::GiveBack(std::deque<Node>& queue, Node node, int used) {
    if (node.empty())
        return true;
    if (used <= 0) {
        queue.push_front(std::move(node));
        return false;
    }
    // A partial take returns the rest to the front: 100 bytes with 40 used puts 60 back.
    if (static_cast<std::size_t>(used) < node.size()) {
        node.erase(node.begin(), node.begin() + used);
        queue.push_front(std::move(node));
    }
    return true;
}

bool CAsyncConnector::ProcessIncoming() {
    if (m_incoming.empty())
        return false;
    // Only the oldest node is offered each call; what the engine leaves goes back through
    // GiveBack.
    Node node = std::move(m_incoming.front());
    m_incoming.pop_front();
    const int taken = FeedCiphertext(node.data(), static_cast<int>(node.size()));
    return GiveBack(m_incoming, std::move(node), taken);
}

bool CAsyncConnector::ProcessOutgoing() {
    if (m_outgoing.empty())
        return false;
    Node node = std::move(m_outgoing.front());
    m_outgoing.pop_front();
    const int written = WritePlaintext(node.data(), static_cast<int>(node.size()));
    return GiveBack(m_outgoing, std::move(node), written);
}

void CAsyncConnector::SendToNetwork(const unsigned char* data, int length) {
    m_callback.SendCiphertext(data, length);
}

void CAsyncConnector::OnPlaintext(const unsigned char* data, int length) {
    // The bytes are held in m_plaintext, and PlaintextReady is called again while any remain, so a
    // callback that takes part of them with ConsumePlaintext is offered the rest.
    std::memmove(m_plaintext, data, static_cast<std::size_t>(length));
    m_plaintextLength = length;
    while (m_plaintextLength > 0) {
        const int before = m_plaintextLength;
        m_callback.PlaintextReady();
        // A callback that takes nothing would hold the connection here for ever; its bytes are dropped.
        if (m_plaintextLength >= before)
            m_plaintextLength = 0;
    }
}

void CAsyncConnector::GetPlaintextBuffer(unsigned char*& buffer, int& size) {
    buffer = m_plaintext;
    size = BufferSize;
}

void CAsyncConnector::GetCiphertextBuffer(unsigned char*& buffer, int& size) {
    buffer = m_ciphertext;
    size = BufferSize;
}
