// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <openssl/ssl3.h>
#include <openssl/types.h>
#include <vector>

class CVSPLog;
class NonBlockingSocket;

// One TLS connection on a connected non-blocking socket that the library reads and writes itself: records
// go between the socket and the library's own buffers with no copy of ours, several records a read, and
// the kernel encrypts them where it offers to (kernel TLS). The socket is told of what the library did to
// it, so its notifications go on as if its owner had read and sent. Plaintext the socket could not take yet
// waits here, in order, until it can.
class TlsLayer {
public:
    // What a handshake may take in from the stream before it has finished: a few of the largest records.
    // A peer's honest handshake needs far less; anything beyond is not a handshake.
    static constexpr int HandshakeInputLimit = 4 * SSL3_RT_MAX_PACKET_SIZE;

    // Who follows the handshake.
    class Ends {
    public:
        // The library's progress through a handshake (SSL_set_info_callback's where and ret).
        virtual void HandshakeProgress(const SSL* /*connection*/, int /*where*/, int /*ret*/) {}

    protected:
        ~Ends() = default;
    };

    // Who encrypts the records of an established connection.
    enum class RecordPath { Library, KernelSend, KernelSendAndReceive };

    TlsLayer(SSL_CTX* context, Ends& ends, CVSPLog& portLog);
    TlsLayer(const TlsLayer&) = delete;
    TlsLayer& operator=(const TlsLayer&) = delete;
    ~TlsLayer();

    // The connection object: its role and server name are set by the link before Start.
    SSL* Connection() const { return m_connection; }
    // Puts the connection on `socket`, connected; a client begins the handshake with its opening message,
    // a server waits for it (SocketReadable). The socket must outlive the layer, or be Stopped first.
    void Start(NonBlockingSocket& socket);
    bool IsHandshakeFinished() const;
    // The connection can carry nothing more: the library met a fatal error (a peer that does not speak
    // TLS, a refused handshake, a damaged record), the peer ended it with its close notification, or the
    // handshake took in more than HandshakeInputLimit. The stream is to be closed and the layer freed.
    bool HasEnded() const { return m_ended; }
    // The socket under the connection failed (an errno value) or its peer closed it without a close
    // notification (0); -1 while neither. The connection has ended then too.
    int StreamError() const { return m_streamError; }
    RecordPath Path() const;

    // The socket has bytes to read (or its peer's close): the handshake goes on if it has not finished.
    void SocketReadable();
    // The socket takes bytes again: what waited goes out.
    void SocketWritable();
    // Plaintext to send, all taken: what the socket cannot take yet (or everything before the handshake
    // has finished) waits in order.
    void Write(const unsigned char* data, int length);
    // Plaintext waits for the socket.
    bool IsWriteBlocked() const { return m_writeBlocked; }
    // Decrypts into `buffer`: the bytes decrypted, or 0 when no whole record is there now (the socket
    // tells when more comes) or the connection has ended.
    int Read(unsigned char* buffer, int size);
    // A Read may find something: the library holds bytes already read, or the socket may have some.
    bool MayHaveData() const;
    // The socket was closed: the connection does nothing more, and what waited to be sent is dropped.
    void Stop();

private:
    static void InfoCallback(const SSL* connection, int where, int ret);

    void ContinueHandshake();
    void SendWaiting();
    // Takes the result of a library call that moved nothing: waits for the socket, or ends the connection.
    void HandleError(int result, int systemError);
    // The library's calls of the socket (BIO_set_callback_ex): its reads re-arm the socket's notifications.
    static long SocketCalled(BIO* socketBio, int operation, const char* argument, std::size_t length,
                             int argi, long argl, int result, std::size_t* processed);
    void TellPath();

    Ends& m_ends;
    CVSPLog& m_portLog;
    NonBlockingSocket* m_socket = nullptr;
    SSL* m_connection = nullptr;
    bool m_ended = false;
    bool m_writeBlocked = false;
    // A read needs the socket to take bytes first (the library answers the peer as it reads).
    bool m_readWantsWrite = false;
    int m_streamError = -1;
    // Plaintext not taken by the library yet, from m_waitingOffset on.
    std::vector<unsigned char> m_waiting;
    std::size_t m_waitingOffset = 0;
};
