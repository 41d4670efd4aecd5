// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <openssl/ssl3.h>
#include <openssl/types.h>
#include <vector>

class CVSPLog;

// One TLS connection stacked on a byte stream and run entirely in memory: ciphertext from the stream goes
// in through one memory BIO, ciphertext for the stream comes out of another, so the library never blocks
// and never sees a socket. Plaintext to encrypt and ciphertext received wait in two queues of nodes (one
// write or one stream read per node) until the connection takes them.
class TlsLayer {
public:
    static constexpr int BufferSize = 4096;
    // What a handshake may take in from the stream before it has finished: a few of the largest records.
    // A peer's honest handshake needs far less; anything beyond is not a handshake.
    static constexpr int HandshakeInputLimit = 4 * SSL3_RT_MAX_PACKET_SIZE;

    // The two sides of the layer: the stream below, which carries the ciphertext, and the reader above.
    class Ends {
    public:
        // Ciphertext the connection produced, to be sent on the stream in order.
        virtual void CiphertextProduced(const unsigned char* data, int length) = 0;
        // Decrypted bytes wait in Plaintext(); the callee takes some with ConsumePlaintext.
        virtual void PlaintextArrived() = 0;
        // The library's progress through a handshake (SSL_set_info_callback's where and ret).
        virtual void HandshakeProgress(const SSL* /*connection*/, int /*where*/, int /*ret*/) {}

    protected:
        ~Ends() = default;
    };

    TlsLayer(SSL_CTX* context, Ends& ends, CVSPLog& portLog, CVSPLog& programLog);
    TlsLayer(const TlsLayer&) = delete;
    TlsLayer& operator=(const TlsLayer&) = delete;
    ~TlsLayer();

    // The connection object: its role and server name are set by the link.
    SSL* Connection() const { return m_connection; }
    bool IsHandshakeFinished() const;
    // The connection can carry nothing more: the library met a fatal error (a peer that does not speak
    // TLS, a refused handshake, a damaged record), the peer ended it, or the handshake took in more than
    // HandshakeInputLimit. It takes nothing more from the stream; the stream is to be closed and the
    // layer freed.
    bool HasEnded() const { return m_ended; }

    // Plaintext to send; an empty write before the handshake makes a client send its opening message.
    void Write(const unsigned char* data, int length);
    // Ciphertext read from the stream.
    void ReadCompleted(const unsigned char* data, int length);
    // Drops everything still queued (after the stream was closed).
    void Reset();

    // The decrypted bytes not yet taken.
    unsigned char* Plaintext() { return m_plaintext; }
    int PlaintextLength() const { return m_plaintextLength; }
    // Removes the first `count` bytes of the plaintext buffer.
    void ConsumePlaintext(int count);

private:
    using Node = std::vector<unsigned char>;
    enum class PumpReason { NetworkData, ApplicationData };

    static void InfoCallback(const SSL* connection, int where, int ret);
    // Puts the unused rest of a taken node back at the head; reports whether anything was used.
    static bool GiveBack(std::deque<Node>& queue, Node node, int used);

    void Pump(PumpReason reason);
    // Each handles the head of its queue and returns true when some of it was consumed (a node shrank or
    // was freed).
    bool ProcessIncoming();
    bool ProcessOutgoing();
    // Returns the bytes the network-in buffer took; the plaintext they complete goes to the reader.
    int FeedCiphertext(const unsigned char* data, int length);
    // Returns the plaintext bytes the connection took (0 when it refused them).
    int WritePlaintext(const unsigned char* data, int length);
    void TakePlaintext(const unsigned char* data, int length);
    void FlushOutput();
    void HandleError(int result);
    bool HasNetworkOutput() const;

    Ends& m_ends;
    CVSPLog& m_portLog;
    CVSPLog& m_programLog;
    bool m_wantRead = false;
    bool m_ended = false;
    // Ciphertext taken in while the handshake had not finished.
    long m_handshakeInput = 0;
    SSL* m_connection = nullptr;
    BIO* m_networkIn = nullptr;
    BIO* m_networkOut = nullptr;
    unsigned char m_plaintext[BufferSize];
    unsigned char m_ciphertext[BufferSize];
    int m_plaintextLength = 0;
    std::deque<Node> m_outgoing;
    std::deque<Node> m_incoming;
};
