// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CAddressLookup.h"
#include "CLinkReports.h"
#include "CPortLink.h"
#include "TlsState.h"

#include <cstdint>
#include <memory>
#include <openssl/types.h>
#include <string>

class CTolSSLSock;
class CVSPDataBasic;
class CVSPLog;

// A port's TLS link: TLS client (VspMode 0) or TLS server (VspMode 1) over TCP. It opens the connection,
// builds the TLS context of its role, follows the handshake and delivers decrypted bytes to the port's
// NetToPortQueue. The TLS work itself runs in memory inside the data socket's connector.
class CSSLSocket : public CPortLink {
public:
    CSSLSocket(CVSPDataBasic& port, CVSPLog& programLog, CVSPLog& portLog);
    CSSLSocket(const CSSLSocket&) = delete;
    CSSLSocket& operator=(const CSSLSocket&) = delete;
    ~CSSLSocket() override;

    // False only when the attempt failed (reported as Failed). A UDP port opens nothing and succeeds.
    bool CreateSocket() override;
    void CloseSocket() override;
    bool CloseConnection() override;
    // The length when the bytes were handed to TLS, else 0 (before the handshake has finished the bytes
    // stay with the caller).
    int SendData(const unsigned char* data, int length) override;
    void PollReceive() override;
    bool IsWriteBlocked() const override;
    bool IsResolving() const override { return m_lookup.IsRunning(); }
    void SetMessageSink(CLinkEventSink* sink) override;

    // The data socket's TLS state.
    TlsState GetSSLState() const;
    // TLS state idle, both sockets closed, the connector's queued data discarded.
    void ResetToIdle();

    // The millisecond monotonic clock that SslStartTick is read from (never 0).
    static uint32_t TickNow();

private:
    friend class CTolSSLSock;

    // Notifications of the two TLS sockets.
    void OnConnect(CTolSSLSock& socket, int error);
    void OnAccept(CTolSSLSock& socket, int error);
    void OnReceive(CTolSSLSock& socket, int error);
    void OnReadFinished(CTolSSLSock& socket);
    void OnSendFailed(CTolSSLSock& socket, int error);
    void OnSendResumed(CTolSSLSock& socket);
    void OnPeerClosed(CTolSSLSock& socket, int error);
    // The TLS connection failed or was ended by the peer while the socket stayed up.
    void OnConnectionEnded(CTolSSLSock& socket);
    void OnHandshakeProgress(CTolSSLSock& socket, const SSL* connection, int where, int ret);
    bool IsDataSocket(const CTolSSLSock& socket) const;
    // Closes the data socket after a failure; the listening socket stays.
    void DropConnection(CTolSSLSock& socket);
    void ResumeAccepting();

    bool CreateServerSocket();
    // Looks whether the server can serve a handshake; the program log is told when it cannot.
    void CheckServerCertificate();
    // The client first looks its peer up; the connection is made once the answer is in.
    bool CreateClientSocket();
    void ConnectTo(int lookupError, const ResolvedAddress& address);
    // The name (or address) the server's certificate must carry, and the name the client asks for.
    void ExpectServerName(SSL* connection);
    // A handshake that failed because the server's certificate did not pass its check says why, in the
    // port's status and its log, and once in the program log.
    void TellServerRefused(const SSL* connection);
    void FailOpening(int error);
    void ReplaceContext(SSL_CTX* context);

    static void apps_ssl_info_callback(const SSL* connection, int where, int ret);

    SSL_CTX* m_context = nullptr;
    std::unique_ptr<CTolSSLSock> m_dataSocket;
    std::unique_ptr<CTolSSLSock> m_listenSocket;
    CVSPDataBasic& m_port;
    CLinkReports m_reports;
    CVSPLog& m_portLog;
    CVSPLog& m_programLog;
    // The certificate problem last written to the program log.
    std::string m_toldServerProblem;
    // Why the client's trust could not be read, and the refusal of a server last written to the program log.
    std::string m_trustProblem;
    std::string m_toldServerRefused;
    // Decrypted bytes were queued during the current read; the sink hears of them once the read is over.
    bool m_deliveredDuringRead = false;
    // The latest client opening failed (told at once when the lookup needed no name server).
    bool m_openFailed = false;
    // Last, so that a lookup in flight is given up before anything its answer would use goes.
    CAddressLookup m_lookup;
};
