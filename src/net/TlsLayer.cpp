// SPDX-License-Identifier: GPL-3.0-or-later
#include "TlsLayer.h"

#include "CVSPLog.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The slot of a connection's per-connection data that holds its layer; taken once per process. The
// connection carries its layer along, so the library's callbacks, which only know the connection, find it
// without any shared list.
int LayerDataIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

} // namespace

TlsLayer::TlsLayer(SSL_CTX* context, Ends& ends, CVSPLog& portLog, CVSPLog& programLog)
    : m_ends(ends), m_portLog(portLog), m_programLog(programLog) {
    m_connection = SSL_new(context);
    m_networkIn = BIO_new(BIO_s_mem());
    m_networkOut = BIO_new(BIO_s_mem());
    SSL_set_bio(m_connection, m_networkIn, m_networkOut);
    SSL_set_ex_data(m_connection, LayerDataIndex(), this);
    SSL_set_info_callback(m_connection, InfoCallback);
}

TlsLayer::~TlsLayer() {
    // The connection owns both memory BIOs.
    SSL_free(m_connection);
}

void TlsLayer::InfoCallback(const SSL* connection, int where, int ret) {
    if (auto* layer = static_cast<TlsLayer*>(SSL_get_ex_data(connection, LayerDataIndex())))
        layer->m_ends.HandshakeProgress(connection, where, ret);
}

bool TlsLayer::IsHandshakeFinished() const {
    return SSL_is_init_finished(m_connection) != 0;
}

bool TlsLayer::HasNetworkOutput() const {
    return BIO_ctrl_pending(m_networkOut) > 0;
}

void TlsLayer::Write(const unsigned char* data, int length) {
    try {
        m_outgoing.emplace_back(data, data + (length > 0 ? length : 0));
    } catch (const std::bad_alloc&) {
        m_programLog.WriteSystemText("[ERROR] CAsyncConnector::Write memory allocation\r\n");
        return;
    }
    Pump(PumpReason::ApplicationData);
}

void TlsLayer::ReadCompleted(const unsigned char* data, int length) {
    try {
        m_incoming.emplace_back(data, data + (length > 0 ? length : 0));
    } catch (const std::bad_alloc&) {
        m_programLog.WriteSystemText("[ERROR] CAsyncConnector::ReadCompleted memory allocation\r\n");
        return;
    }
    Pump(PumpReason::NetworkData);
}

void TlsLayer::Reset() {
    m_outgoing.clear();
    m_incoming.clear();
}

void TlsLayer::ConsumePlaintext(int count) {
    if (count <= 0)
        return;
    if (count > m_plaintextLength)
        count = m_plaintextLength;
    std::memmove(m_plaintext, m_plaintext + count, static_cast<std::size_t>(m_plaintextLength - count));
    m_plaintextLength -= count;
}

bool TlsLayer::GiveBack(std::deque<Node>& queue, Node node, int used) {
    if (node.empty())
        return true;
    if (used <= 0) {
        queue.push_front(std::move(node));
        return false;
    }
    if (static_cast<std::size_t>(used) < node.size()) {
        node.erase(node.begin(), node.begin() + used);
        queue.push_front(std::move(node));
    }
    return true;
}

bool TlsLayer::ProcessIncoming() {
    if (m_incoming.empty())
        return false;
    Node node = std::move(m_incoming.front());
    m_incoming.pop_front();
    const int taken = FeedCiphertext(node.data(), static_cast<int>(node.size()));
    return GiveBack(m_incoming, std::move(node), taken);
}

bool TlsLayer::ProcessOutgoing() {
    if (m_outgoing.empty())
        return false;
    Node node = std::move(m_outgoing.front());
    m_outgoing.pop_front();
    const int written = WritePlaintext(node.data(), static_cast<int>(node.size()));
    return GiveBack(m_outgoing, std::move(node), written);
}

void TlsLayer::Pump(PumpReason reason) {
    if (m_ended)
        return;
    if (IsHandshakeFinished()) {
        if (reason == PumpReason::NetworkData) {
            ProcessIncoming();
        } else {
            while (!m_outgoing.empty() && ProcessOutgoing()) {
            }
        }
        // Reading may answer the peer too (key updates, alerts), so output is flushed after either.
        if (HasNetworkOutput())
            FlushOutput();
        return;
    }

    while ((!m_wantRead && !m_outgoing.empty()) || !m_incoming.empty()) {
        bool consumed = false;
        if (!m_incoming.empty())
            consumed = ProcessIncoming() || consumed;
        if (!m_wantRead && !m_outgoing.empty())
            consumed = ProcessOutgoing() || consumed;
        if (HasNetworkOutput())
            FlushOutput();
        // A handshake that failed for good refuses every write without asking to read first; without this
        // exit the loop would spin on it. The link closes such a connection once it sees it has ended.
        if (!consumed || IsHandshakeFinished())
            break;
    }
}

int TlsLayer::FeedCiphertext(const unsigned char* data, int length) {
    // Whatever an ended connection is sent is taken and dropped: the library would keep it unread for ever.
    if (m_ended)
        return length;
    if (!IsHandshakeFinished()) {
        m_handshakeInput += length;
        if (m_handshakeInput > HandshakeInputLimit) {
            m_portLog.WriteSystemText("[SSL] The peer sent more than a handshake takes.\r\n");
            m_ended = true;
            return length;
        }
    }
    m_wantRead = false;
    ERR_clear_error();
    const int taken = BIO_write(m_networkIn, data, length);
    if (taken <= -2 && !BIO_should_retry(m_networkIn))
        HandleError(taken);

    while (!m_ended) {
        ERR_clear_error();
        const int read = SSL_read(m_connection, m_plaintext, BufferSize);
        if (read <= 0) {
            HandleError(read);
            break;
        }
        TakePlaintext(m_plaintext, read);
    }
    return taken;
}

void TlsLayer::TakePlaintext(const unsigned char* data, int length) {
    std::memmove(m_plaintext, data, static_cast<std::size_t>(length));
    m_plaintextLength = length;
    while (m_plaintextLength > 0) {
        const int before = m_plaintextLength;
        m_ends.PlaintextArrived();
        // A reader that takes nothing would hold the connection here for ever; its bytes are dropped.
        if (m_plaintextLength >= before)
            m_plaintextLength = 0;
    }
}

int TlsLayer::WritePlaintext(const unsigned char* data, int length) {
    if (m_ended)
        return 0;
    ERR_clear_error();
    int written = SSL_write(m_connection, data, length);
    if (written <= 0) {
        HandleError(written);
        written = 0;
    }
    if (SSL_want_read(m_connection))
        m_wantRead = true;
    return written;
}

void TlsLayer::FlushOutput() {
    while (HasNetworkOutput()) {
        const int read = BIO_read(m_networkOut, m_ciphertext, BufferSize);
        if (read <= -2) {
            HandleError(read);
            break;
        }
        if (read <= 0)
            break;
        m_ends.CiphertextProduced(m_ciphertext, read);
    }
}

void TlsLayer::HandleError(int result) {
    if (result > 0)
        return;
    const int errorClass = SSL_get_error(m_connection, result);
    // After the peer's close notification the library reads nothing more, so what follows would pile up.
    if (errorClass == SSL_ERROR_ZERO_RETURN)
        m_ended = true;
    if (errorClass == SSL_ERROR_NONE || errorClass == SSL_ERROR_WANT_READ ||
        errorClass == SSL_ERROR_ZERO_RETURN) {
        m_portLog.WriteSystemText("COpenSSLConnectorBase::HandleError - SSL_ERROR_ZERO_RETURN / "
                                  "SSL_ERROR_NONE / SSL_ERROR_WANT_READ \r\n");
        return;
    }
    if (errorClass == SSL_ERROR_SSL || errorClass == SSL_ERROR_SYSCALL)
        m_ended = true;
    unsigned long code = static_cast<unsigned long>(errorClass);
    do {
        char number[32];
        const int numberLength = std::snprintf(number, sizeof number, "Error: %lu - ", code);
        m_portLog.WriteSystemRaw(number, static_cast<std::size_t>(numberLength));
        char text[512];
        ERR_error_string_n(code, text, sizeof text);
        m_portLog.WriteSystemRaw(text, std::strlen(text));
        m_portLog.WriteSystemText("\r\n");
        code = ERR_get_error();
    } while (code != 0);
}
