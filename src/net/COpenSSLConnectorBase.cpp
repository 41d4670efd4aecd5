// SPDX-License-Identifier: GPL-3.0-or-later
#include "COpenSSLConnectorBase.h"

#include "CVSPLog.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstring>

COpenSSLConnectorBase::COpenSSLConnectorBase(SSL_CTX* context, CVSPLog& portLog, CVSPLog& programLog)
    : m_portLog(portLog), m_programLog(programLog) {
    // The connection is made from the link's context, and both memory BIOs are then attached to
    // it, so every byte of ciphertext passes through m_networkIn and m_networkOut instead of a
    // socket.
    m_connection = SSL_new(context);
    m_networkIn = BIO_new(BIO_s_mem());
    m_networkOut = BIO_new(BIO_s_mem());
    // SSL_set_bio hands both BIOs to the connection, which is why the destructor frees only the
    // connection.
    SSL_set_bio(m_connection, m_networkIn, m_networkOut);
}

COpenSSLConnectorBase::~COpenSSLConnectorBase() {
    // The connection owns both memory BIOs.
    SSL_free(m_connection);
}

bool COpenSSLConnectorBase::IsHandshakeFinished() const {
    return SSL_is_init_finished(m_connection) != 0;
}

bool COpenSSLConnectorBase::HasNetworkOutput() const {
    return BIO_ctrl_pending(m_networkOut) > 0;
}

// After the handshake, network data decrypts the head of the incoming queue. Application data
// writes queued plaintext for as long as some waits and each write consumes part of it.
void COpenSSLConnectorBase::Pump(PumpReason reason) {
    if (m_ended)
        return;
    if (IsHandshakeFinished()) {
        if (reason == PumpReason::NetworkData) {
            ProcessIncoming();
        } else {
            bool incoming = false;
            bool outgoing = false;
            do {
                HasPending(incoming, outgoing);
            } while (outgoing && ProcessOutgoing());
        }
        // Reading may answer the peer too (key updates, alerts), so output is flushed after either.
        if (HasNetworkOutput())
            FlushOutput();
        return;
    }

    bool incoming = false;
    bool outgoing = false;
    HasPending(incoming, outgoing);
    // During the handshake the loop runs while ciphertext waits, or while plaintext waits and the
    // library has not asked to read first. A write that set m_wantRead stops outgoing work until
    // FeedCiphertext brings new input.
    while ((!m_wantRead && outgoing) || incoming) {
        bool consumed = false;
        if (incoming)
            consumed = ProcessIncoming() || consumed;
        if (!m_wantRead && outgoing)
            consumed = ProcessOutgoing() || consumed;
        if (HasNetworkOutput())
            FlushOutput();
        // A handshake that failed for good refuses every write without asking to read first; without this
        // exit the loop would spin on it. The socket closes such a connection once it sees it has ended.
        if (!consumed)
            break;
        HasPending(incoming, outgoing);
        // Once the handshake has finished, later pumps take the established branch above.
        if (IsHandshakeFinished())
            break;
    }
}

// Example: with HandshakeInputLimit at four of the largest packets, a peer that sends more than
// that before finishing ends the connection. Its bytes are still reported as taken, so the caller
// drops them.
int COpenSSLConnectorBase::FeedCiphertext(const unsigned char* data, int length) {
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
    // New ciphertext may be what the library was waiting to read, so writes are tried again.
    m_wantRead = false;
    ERR_clear_error();
    const int taken = BIO_write(m_networkIn, data, length);
    if (taken <= -2 && !BIO_should_retry(m_networkIn))
        HandleError(taken);

    unsigned char* plaintext = nullptr;
    int size = 0;
    GetPlaintextBuffer(plaintext, size);
    // SSL_read repeats until it yields nothing more, and each piece goes to OnPlaintext through
    // the derived class's buffer. HandleError may set m_ended, which stops the loop.
    while (!m_ended) {
        ERR_clear_error();
        const int read = SSL_read(m_connection, plaintext, size);
        if (read <= 0) {
            HandleError(read);
            break;
        }
        OnPlaintext(plaintext, read);
    }
    return taken;
}

int COpenSSLConnectorBase::WritePlaintext(const unsigned char* data, int length) {
    if (m_ended)
        return 0;
    ERR_clear_error();
    int written = SSL_write(m_connection, data, length);
    if (written <= 0) {
        HandleError(written);
        written = 0;
    }
    // A write that cannot go on until the peer answers keeps Pump's handshake loop from retrying
    // outgoing data.
    if (SSL_want_read(m_connection))
        m_wantRead = true;
    return written;
}

// Drains everything the library produced, one derived-class buffer at a time, to SendToNetwork.
void COpenSSLConnectorBase::FlushOutput() {
    unsigned char* ciphertext = nullptr;
    int size = 0;
    GetCiphertextBuffer(ciphertext, size);
    while (HasNetworkOutput()) {
        const int read = BIO_read(m_networkOut, ciphertext, size);
        if (read <= -2) {
            HandleError(read);
            break;
        }
        if (read <= 0)
            break;
        SendToNetwork(ciphertext, read);
    }
}

// Want-read, none and the peer's close notification are only logged. Fatal library or system
// errors end the connection and print the error queue.
void COpenSSLConnectorBase::HandleError(int result) {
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
    // One line is printed per entry, and the library's error queue is drained so old codes do not
    // reappear at the next failure.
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
