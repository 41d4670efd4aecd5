// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLinkReports.h"
#include "CPortLink.h"
#include "TcpLink.h"
#include "TlsLayer.h"
#include "TlsState.h"

#include <cstdint>
#include <memory>
#include <openssl/types.h>
#include <string>

class CLinkedPort;
struct PortSettings;
class CVSPLog;

// A port's TLS link: TLS client or TLS server, a TlsLayer stacked on the port's TcpLink. It builds the TLS
// context of its role, follows the handshake and delivers decrypted bytes to the port's inbound queue.
class TlsPortLink : public CPortLink, private TcpLink::Stream, private TlsLayer::Ends {
public:
    TlsPortLink(CLinkedPort& port, CVSPLog& programLog, CVSPLog& portLog);
    TlsPortLink(const TlsPortLink&) = delete;
    TlsPortLink& operator=(const TlsPortLink&) = delete;
    ~TlsPortLink() override;

    // False only when the attempt failed (reported as Failed). A UDP port opens nothing and succeeds.
    bool CreateSocket() override;
    void CloseSocket() override;
    bool CloseConnection() override;
    // The length when the bytes were handed to TLS, else 0 (before the handshake has finished the bytes
    // stay with the caller).
    int SendData(const unsigned char* data, int length) override;
    void PollReceive() override;
    bool IsWriteBlocked() const override { return m_layer != nullptr && m_layer->IsWriteBlocked(); }
    bool IsResolving() const override { return m_tcp.IsResolving(); }
    void SetMessageSinks(CLinkEventSink* events, CLinkReadiness* readiness) override {
        m_reports.SetSinks(events, readiness);
    }

    // Where the TLS connection stands.
    TlsState GetSSLState() const { return m_tlsState; }
    // TLS state idle, the connection and the listener closed, the layer's queued data discarded.
    void ResetToIdle();

    // The millisecond monotonic clock that LinkSide::sslStartTick is read from (never 0).
    static uint32_t TickNow();

private:
    // TcpLink::Stream
    int PrepareConnect() override;
    // Looks whether the server can serve a handshake; the program log is told when it cannot.
    void ListenerOpened() override;
    void Connected() override;
    void Accepted(const std::string& remoteAddress) override;
    // An established connection is read only while the port's inbound queue has room; once it drains, the
    // data pump's PollReceive resumes reading. Handshake bytes are always read.
    void BytesWaiting() override;
    // The layer sends through the socket itself; nothing of it waits in the TCP link.
    void SendResumed() override {}
    void Writable() override;
    void SendFailed(int error) override;
    void ConnectionClosed() override;

    // TlsLayer::Ends
    void HandshakeProgress(const SSL* connection, int where, int ret) override;

    // Moves decrypted bytes to the port's inbound queue while it has room.
    void ReadRecords();
    // Closes the connection the layer found ended while `sending` or else reading, as its end says.
    void TakeLayerEnd(bool sending);
    // The TLS connection failed or was ended by the peer while the stream stayed up.
    void EndTlsConnection();
    // The name (or address) the server's certificate must carry, and the name the client asks for.
    void ExpectServerName(SSL* connection);
    // A handshake that failed because the server's certificate did not pass its check says why, in the
    // port's status and its log, and once in the program log.
    void TellServerRefused(const SSL* connection);
    void ReplaceContext(SSL_CTX* context);
    // A new layer on the current context, for the next TLS connection.
    SSL* NewLayer();

    CLinkedPort& m_port;
    const PortSettings& m_settings;
    CLinkReports m_reports;
    CVSPLog& m_portLog;
    CVSPLog& m_programLog;
    SSL_CTX* m_context = nullptr;
    // The TLS connection on the stream; none before the first and after one has ended.
    std::unique_ptr<TlsLayer> m_layer;
    TlsState m_tlsState = TlsState::Idle;
    // The certificate problem last written to the program log.
    std::string m_toldServerProblem;
    // Why the client's trust could not be read, and the refusal of a server last written to the program log.
    std::string m_trustProblem;
    std::string m_toldServerRefused;
    // Last: it goes first, so that nothing it calls back into is gone.
    TcpLink m_tcp;
};
