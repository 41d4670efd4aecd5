// SPDX-License-Identifier: GPL-3.0-or-later
#include "TlsLayer.h"

#include "CVSPLog.h"
#include "NonBlockingSocket.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The slot of a connection's per-connection data that holds its layer; taken once per process. The
// connection carries its layer along, so the library's callbacks, which only know the connection, find it
// without any shared list.
int LayerDataIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// With read-ahead the library reads as much as its buffer holds: a few full records a system call.
constexpr std::size_t ReadBufferLength = 4 * SSL3_RT_MAX_PACKET_SIZE;

// The library sends with write(), which raises SIGPIPE when the peer has gone and would end the program.
// A handler that does nothing leaves the library the EPIPE it handles; unlike an ignored signal, it is not
// passed on to the programs this one starts. A handler the program set itself is left alone.
void KeepBrokenPipesFromEndingTheProgram() {
    static const bool installed = [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            return false;
        struct sigaction quiet {};
        quiet.sa_handler = [](int) {};
        sigemptyset(&quiet.sa_mask);
        quiet.sa_flags = SA_RESTART;
        return ::sigaction(SIGPIPE, &quiet, nullptr) == 0;
    }();
    (void)installed;
}

} // namespace

TlsLayer::TlsLayer(SSL_CTX* context, Ends& ends, CVSPLog& portLog) : m_ends(ends), m_portLog(portLog) {
    KeepBrokenPipesFromEndingTheProgram();
    m_connection = SSL_new(context);
    SSL_set_ex_data(m_connection, LayerDataIndex(), this);
    SSL_set_info_callback(m_connection, InfoCallback);
    // A write returns once a record went out, and may be retried from another copy of the same bytes:
    // what the socket refused waits in our queue, which moves.
    SSL_set_mode(m_connection, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_read_ahead(m_connection, 1);
    SSL_set_default_read_buffer_len(m_connection, ReadBufferLength);
    // The kernel takes over the records where both it and the library can: the library falls back by
    // itself when the kernel has no TLS module or not the cipher.
    SSL_set_options(m_connection, SSL_OP_ENABLE_KTLS);
}

TlsLayer::~TlsLayer() {
    SSL_free(m_connection);
}

void TlsLayer::InfoCallback(const SSL* connection, int where, int ret) {
    if (auto* layer = static_cast<TlsLayer*>(SSL_get_ex_data(connection, LayerDataIndex())))
        layer->m_ends.HandshakeProgress(connection, where, ret);
}

bool TlsLayer::IsHandshakeFinished() const {
    return SSL_is_init_finished(m_connection) != 0;
}

TlsLayer::RecordPath TlsLayer::Path() const {
    if (!BIO_get_ktls_send(SSL_get_wbio(m_connection)))
        return RecordPath::Library;
    return BIO_get_ktls_recv(SSL_get_rbio(m_connection)) ? RecordPath::KernelSendAndReceive
                                                         : RecordPath::KernelSend;
}

void TlsLayer::Start(NonBlockingSocket& socket) {
    m_socket = &socket;
    SSL_set_fd(m_connection, socket.Handle());
    // Every read of the library is seen as it happens, as a read through the socket would be.
    BIO* socketBio = SSL_get_rbio(m_connection);
    BIO_set_callback_arg(socketBio, reinterpret_cast<char*>(this));
    BIO_set_callback_ex(socketBio, SocketCalled);
    // A server waits for the client's opening message, which the socket tells of.
    if (!SSL_is_server(m_connection))
        ContinueHandshake();
}

void TlsLayer::ContinueHandshake() {
    if (m_ended || m_socket == nullptr || IsHandshakeFinished())
        return;
    ERR_clear_error();
    const int result = SSL_do_handshake(m_connection);
    const int systemError = errno;
    if (BIO_number_read(SSL_get_rbio(m_connection)) > static_cast<std::uint64_t>(HandshakeInputLimit) &&
        !IsHandshakeFinished()) {
        m_portLog.WriteSystemText("[SSL] The peer sent more than a handshake takes.\r\n");
        m_ended = true;
        return;
    }
    if (result <= 0) {
        HandleError(result, systemError);
        return;
    }
    TellPath();
    SendWaiting();
}

void TlsLayer::TellPath() {
    switch (Path()) {
    case RecordPath::Library:
        m_portLog.WriteSystemText("[SSL] Records are encrypted by the program (no kernel TLS).\r\n");
        break;
    case RecordPath::KernelSend:
        m_portLog.WriteSystemText("[SSL] Records sent are encrypted by the kernel (kernel TLS), records "
                                  "received by the program.\r\n");
        break;
    case RecordPath::KernelSendAndReceive:
        m_portLog.WriteSystemText(
            "[SSL] Records are encrypted and decrypted by the kernel (kernel TLS).\r\n");
        break;
    }
}

void TlsLayer::SocketReadable() {
    if (m_readWantsWrite)
        return;
    ContinueHandshake();
}

void TlsLayer::SocketWritable() {
    m_writeBlocked = false;
    m_readWantsWrite = false;
    if (!IsHandshakeFinished()) {
        ContinueHandshake();
        return;
    }
    SendWaiting();
}

void TlsLayer::Write(const unsigned char* data, int length) {
    if (m_ended || length <= 0)
        return;
    std::size_t written = 0;
    if (m_waiting.size() == m_waitingOffset && IsHandshakeFinished() && !m_writeBlocked) {
        // The usual case: straight from the caller's bytes, copied only when the socket is full.
        while (written < static_cast<std::size_t>(length)) {
            std::size_t taken = 0;
            ERR_clear_error();
            const int result = SSL_write_ex(m_connection, data + written, length - written, &taken);
            if (result <= 0) {
                HandleError(result, errno);
                break;
            }
            written += taken;
        }
        if (m_ended || written == static_cast<std::size_t>(length))
            return;
    }
    try {
        m_waiting.insert(m_waiting.end(), data + written, data + length);
    } catch (const std::bad_alloc&) {
        m_portLog.WriteSystemText("[ERROR] The TLS link is out of memory for the bytes to send.\r\n");
    }
}

void TlsLayer::SendWaiting() {
    while (!m_ended && m_waitingOffset < m_waiting.size()) {
        std::size_t taken = 0;
        ERR_clear_error();
        const int result = SSL_write_ex(m_connection, m_waiting.data() + m_waitingOffset,
                                        m_waiting.size() - m_waitingOffset, &taken);
        if (result <= 0) {
            HandleError(result, errno);
            return;
        }
        m_waitingOffset += taken;
    }
    m_waiting.clear();
    m_waitingOffset = 0;
}

int TlsLayer::Read(unsigned char* buffer, int size) {
    if (m_ended || m_readWantsWrite || !IsHandshakeFinished() || size <= 0)
        return 0;
    std::size_t read = 0;
    ERR_clear_error();
    const int result = SSL_read_ex(m_connection, buffer, static_cast<std::size_t>(size), &read);
    const int systemError = errno;
    if (result > 0)
        return static_cast<int>(read);
    if (SSL_get_error(m_connection, result) == SSL_ERROR_WANT_WRITE)
        m_readWantsWrite = true;
    HandleError(result, systemError);
    return 0;
}

bool TlsLayer::MayHaveData() const {
    return !m_ended && !m_readWantsWrite &&
           (SSL_has_pending(m_connection) != 0 || (m_socket != nullptr && m_socket->MayHaveData()));
}

void TlsLayer::Stop() {
    m_ended = true;
    m_socket = nullptr;
    m_writeBlocked = false;
    m_waiting.clear();
    m_waitingOffset = 0;
}

long TlsLayer::SocketCalled(BIO* socketBio, int operation, const char* /*argument*/, std::size_t length,
                            int /*argi*/, long /*argl*/, int result, std::size_t* processed) {
    auto* layer = reinterpret_cast<TlsLayer*>(BIO_get_callback_arg(socketBio));
    if (operation != (BIO_CB_READ | BIO_CB_RETURN) || layer == nullptr || layer->m_socket == nullptr)
        return result;
    // A read shorter than asked, or one that would have blocked, took everything there was; an end or
    // an error is left for the socket to tell.
    const bool emptied =
        result > 0 ? processed != nullptr && *processed < length : BIO_should_retry(socketBio);
    layer->m_socket->ReadElsewhere(emptied);
    return result;
}

void TlsLayer::HandleError(int result, int systemError) {
    const int errorClass = SSL_get_error(m_connection, result);
    switch (errorClass) {
    case SSL_ERROR_WANT_READ:
        return;
    case SSL_ERROR_WANT_WRITE:
        m_writeBlocked = true;
        if (m_socket != nullptr)
            m_socket->AwaitRoom();
        return;
    case SSL_ERROR_ZERO_RETURN:
        // After the peer's close notification the library reads nothing more.
        m_portLog.WriteSystemText("[SSL] The peer closed the TLS connection.\r\n");
        m_ended = true;
        return;
    case SSL_ERROR_SYSCALL:
        // The socket failed: the stream's end, not the library's.
        if (ERR_peek_error() == 0) {
            m_streamError = systemError;
            m_ended = true;
            return;
        }
        break;
    case SSL_ERROR_SSL:
        // The peer closed the stream without ending TLS first: that close is the stream's to tell.
        if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            m_streamError = 0;
            m_ended = true;
            return;
        }
        break;
    default:
        break;
    }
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
