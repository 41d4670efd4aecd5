// SPDX-License-Identifier: GPL-3.0-or-later
#include "CSSLSocket.h"

#include "AcceptNetworkBytes.h"
#include "AddressResolver.h"
#include "CLinkEventSink.h"
#include "CTolSSLSock.h"
#include "CVSPDataBasic.h"
#include "CVSPLog.h"
#include "ListeningSocket.h"
#include "StreamSocketOptions.h"
#include "TlsContexts.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <netinet/in.h>
#include <new>
#include <openssl/ssl.h>

namespace {

// Decrypted bytes move to the port's inbound queue in pieces of at most this size.
constexpr int ReceivePieceSize = 2048;

void WriteSystemRaw(CVSPLog& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteSystemRaw(CVSPLog& log, const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole message needed, so a 2000-byte message is written as
    // its first 1023 bytes, the most the buffer holds beside its terminator. A negative result
    // writes nothing.
    if (length > 0)
        log.WriteSystemRaw(line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
}

} // namespace

// Both sockets name this link as their owner, so their notifications come back to the On methods
// below.
CSSLSocket::CSSLSocket(CVSPDataBasic& port, CVSPLog& programLog, CVSPLog& portLog)
    : m_dataSocket(std::make_unique<CTolSSLSock>(*this, port, portLog, programLog)),
      m_listenSocket(std::make_unique<CTolSSLSock>(*this, port, portLog, programLog)), m_port(port),
      m_reports(port), m_portLog(portLog), m_programLog(programLog) {}

// The sockets, and any connector they hold, are released before the link drops its context.
// SSL_CTX_free does nothing with null.
CSSLSocket::~CSSLSocket() {
    m_dataSocket.reset();
    m_listenSocket.reset();
    SSL_CTX_free(m_context);
}

// Steady-clock milliseconds cut to 32 bits, so the value wraps roughly every 49.7 days.
// SslStartTick keeps it as the moment a handshake began.
uint32_t CSSLSocket::TickNow() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto tick =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    // 0 means "no handshake running" to the supervision.
    return tick == 0 ? 1 : tick;
}

void CSSLSocket::SetMessageSink(CLinkEventSink* sink) {
    m_reports.SetSink(sink);
}

void CSSLSocket::ReplaceContext(SSL_CTX* context) {
    SSL_CTX_free(m_context);
    m_context = context;
}

// Clearing SslStartTick tells the supervision that no handshake runs. Only TCP server and client
// modes open anything here; any other mode reports success without a socket.
bool CSSLSocket::CreateSocket() {
    m_port.SslStartTick = 0;
    switch (m_port.VspMode) {
    case PortMode::TcpServer:
        return CreateServerSocket();
    case PortMode::TcpClient:
        return CreateClientSocket();
    default:
        return true;
    }
}

bool CSSLSocket::CreateServerSocket() {
    // A server already listening (or serving a client) is left as it is.
    if (m_listenSocket->IsOpen())
        return true;
    m_reports.BeginConnection();
    if (const int error = OpenListeningSocket(*m_listenSocket, m_port.LocalAddr, m_port.LocalPort,
                                              m_port.TcpServerType == ServerFamily::IPv6, m_port.KeepAlive)) {
        m_reports.Failed(error);
        return false;
    }
    // The listener opens even without a usable certificate. The problem is stored on the port and
    // logged, and handshakes then fail.
    CheckServerCertificate();
    m_reports.State(LinkState::Listening);
    return true;
}

void CSSLSocket::CheckServerCertificate() {
    m_port.TlsServerProblem = ServerCertificateProblem();
    // Told once for as long as it stays the same, not at every start of the listener.
    if (m_port.TlsServerProblem.empty() || m_port.TlsServerProblem == m_toldServerProblem)
        return;
    m_toldServerProblem = m_port.TlsServerProblem;
    m_programLog.WriteSystemText("%s: TLS server without a usable certificate, every handshake fails: %s\r\n",
                                 m_port.PortName.c_str(), m_port.TlsServerProblem.c_str());
}

// When Start answers at once, ConnectTo has already run and m_openFailed, reset just before, holds
// its outcome. While the lookup runs, the port shows Connecting and true is returned.
bool CSSLSocket::CreateClientSocket() {
    AddressQuery query;
    query.host = m_port.PeerName;
    query.port = m_port.PeerPort;
    query.socketType = SOCK_STREAM;
    query.protocol = IPPROTO_TCP;
    m_reports.BeginConnection();
    m_openFailed = false;
    m_lookup.Start(query, [this](int error, const ResolvedAddress& address) { ConnectTo(error, address); });
    if (m_lookup.IsRunning())
        m_reports.State(LinkState::Connecting);
    return !m_openFailed;
}

// Each attempt clears the socket's earlier state and pending bytes and builds a fresh client
// context. The context carries the port's trust only when the server is verified, and any trust
// problem is kept in m_trustProblem for TellServerRefused.
void CSSLSocket::ConnectTo(int lookupError, const ResolvedAddress& address) {
    if (lookupError != 0) {
        FailOpening(lookupError);
        return;
    }
    CTolSSLSock& socket = *m_dataSocket;
    socket.SetConnected(false);
    socket.DiscardPending();
    if (!socket.Create(address.family, address.socketType, address.protocol)) {
        FailOpening(socket.LastError());
        return;
    }
    SetStreamSocketOptions(socket, m_port.KeepAlive);
    ReplaceContext(
        NewClientTlsContext(m_port.VerifiesServer() ? m_port.TlsTrust : std::string(), m_trustProblem));
    if (m_context == nullptr) {
        socket.Close();
        FailOpening(ENOMEM);
        return;
    }
    socket.CreateConnector(m_context);
    SSL* connection = socket.Connector()->Connection();
    // A verifying client also sets the name to check. Otherwise only the SNI name is set, to the
    // peer name.
    if (m_port.VerifiesServer())
        ExpectServerName(connection);
    else
        SSL_set_tlsext_host_name(connection, m_port.PeerName.c_str());
    SSL_set_info_callback(connection, apps_ssl_info_callback);
    if (!socket.Connect(address.Address(), address.length)) {
        const int error = socket.LastError();
        socket.Close();
        FailOpening(error);
        return;
    }
    m_reports.State(LinkState::Connecting);
}

// A name that parses as an address is matched against the certificate's IP entries, and SNI
// carries the peer name instead, since SNI takes host names only. Any other name is both checked
// and sent as SNI.
void CSSLSocket::ExpectServerName(SSL* connection) {
    const std::string& name = m_port.ServerNameToVerify();
    ResolvedAddress address;
    if (NumericAddress(name, 0, address)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection), name.c_str());
        SSL_set_tlsext_host_name(connection, m_port.PeerName.c_str());
    } else {
        SSL_set1_host(connection, name.c_str());
        SSL_set_tlsext_host_name(connection, name.c_str());
    }
}

// Only a verifying client whose verify result failed reports. The port and port log hear it every
// time; the program log only when the reason changes.
void CSSLSocket::TellServerRefused(const SSL* connection) {
    const long result = SSL_get_verify_result(connection);
    if (!m_port.VerifiesServer() || result == X509_V_OK)
        return;
    std::string reason = X509_verify_cert_error_string(result);
    if (!m_trustProblem.empty())
        reason += " (" + m_trustProblem + ")";
    m_port.TlsServerRefused = reason;
    m_portLog.WriteSystemText("[SSL] The server's certificate is refused: %s\r\n", reason.c_str());
    // Told once for as long as it stays the same, not at every attempt.
    if (reason == m_toldServerRefused)
        return;
    m_toldServerRefused = reason;
    m_programLog.WriteSystemText("%s: TLS client refused the server's certificate, no data is sent: %s\r\n",
                                 m_port.PortName.c_str(), reason.c_str());
}

void CSSLSocket::FailOpening(int error) {
    m_openFailed = true;
    m_reports.Failed(error);
}

// A failed connect closes the socket and reports Failed. On success the handshake clock starts and
// the connection takes the client role before its first write.
void CSSLSocket::OnConnect(CTolSSLSock& socket, int error) {
    if (error != 0) {
        socket.SetTlsState(TlsState::Idle);
        socket.Close();
        m_reports.Failed(error);
        return;
    }
    m_port.SslStartTick = TickNow();
    m_reports.State(LinkState::TlsHandshake);
    m_reports.Event(LinkEventKind::TlsStarted);
    SSL_set_connect_state(socket.Connector()->Connection());
    socket.SetTlsState(TlsState::HandshakeStarted);
    // An empty write makes the library send its opening handshake message.
    socket.Connector()->Write(nullptr, 0);
}

void CSSLSocket::OnAccept(CTolSSLSock& listener, int error) {
    if (error != 0) {
        m_reports.Failed(error);
        return;
    }
    CTolSSLSock& socket = *m_dataSocket;
    // One client at a time: a newcomer waits in the listen queue until the current one has gone. One that
    // has gone without its close being told yet is let go now.
    if (socket.IsOpen()) {
        // Returning leaves the newcomer queued. ResumeAccepting listens again once the current
        // client has been dropped.
        if (!socket.PeerHasGone())
            return;
        OnPeerClosed(socket, 0);
    }
    socket.Close();
    socket.DiscardPending();
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    // The peer's address filled here becomes the port's RemoteAddress below.
    if (!listener.Accept(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength)) {
        socket.SetTlsState(TlsState::Idle);
        m_reports.Failed(listener.LastError());
        return;
    }
    m_reports.BeginConnection();
    m_reports.NewClient();
    m_port.SslStartTick = TickNow();
    socket.SetTlsState(TlsState::HandshakeStarted);
    // Each client gets a fresh server context. Without one, the accepted socket is closed and
    // ENOMEM is reported.
    ReplaceContext(NewServerTlsContext(m_portLog));
    if (m_context == nullptr) {
        socket.SetTlsState(TlsState::Idle);
        socket.Close();
        m_reports.Failed(ENOMEM);
        return;
    }
    socket.CreateConnector(m_context);
    SSL* connection = socket.Connector()->Connection();
    SSL_set_info_callback(connection, apps_ssl_info_callback);
    socket.SetConnected(true);
    // The server role waits for the client's hello instead of writing first as OnConnect does.
    SSL_set_accept_state(connection);
    m_port.RemoteAddress = FormatRemoteAddress(reinterpret_cast<const sockaddr*>(&peer));
    m_reports.State(LinkState::TlsHandshake);
    // The handshake goes on when the client's first bytes arrive.
    m_reports.Event(LinkEventKind::TlsStarted);
}

// Calls Listen again only for an open server listener. Client and closed ports are left alone.
void CSSLSocket::ResumeAccepting() {
    // A client that waited in the listen queue while the previous one was served is accepted now.
    if (m_port.VspMode == PortMode::TcpServer && m_listenSocket->IsOpen())
        m_listenSocket->Listen(ListenBacklog);
}

// The library calls this static function with only the connection. The owning socket is found from
// it, and the call goes on to that socket's link.
void CSSLSocket::apps_ssl_info_callback(const SSL* connection, int where, int ret) {
    CTolSSLSock* socket = CTolSSLSock::OfConnection(connection);
    if (socket == nullptr) {
        qCritical("apps_ssl_info_callback : Can't lookup SSL session!");
        return;
    }
    socket->Owner().OnHandshakeProgress(*socket, connection, where, ret);
}

void CSSLSocket::OnHandshakeProgress(CTolSSLSock& socket, const SSL* connection, int where, int ret) {
    const char* prefix = "apps_ssl_info_callback : undefined";
    // The prefix tells client from server in the log lines below.
    if (where & SSL_ST_CONNECT)
        prefix = "apps_ssl_info_callback : SSL_connect";
    else if (where & SSL_ST_ACCEPT)
        prefix = "apps_ssl_info_callback : SSL_accept";

    if (where & SSL_CB_LOOP) {
        // Messages after the handshake (session tickets) run through the same loop; they do not make an
        // established connection a handshaking one again.
        if (socket.State() != TlsState::Established)
            socket.SetTlsState(TlsState::HandshakeRunning);
        WriteSystemRaw(m_portLog, "%s : %s\r\n", prefix, SSL_state_string_long(connection));
    } else if (where & SSL_CB_ALERT) {
        WriteSystemRaw(m_portLog, "%s : SSL3 alert %s : %s\r\n", (where & SSL_CB_READ) ? "read " : "write ",
                       SSL_alert_type_string_long(ret), SSL_alert_desc_string_long(ret));
    } else if (where & SSL_CB_EXIT) {
        // A zero result at exit is a failure. A negative one is a failure too, except want-read
        // and want-write, which only mean waiting for more bytes.
        if (ret == 0) {
            WriteSystemRaw(m_portLog, "%s : failed in %s\r\n", prefix, SSL_state_string_long(connection));
            socket.SetTlsState(TlsState::Failed);
        } else if (ret < 0) {
            const int errorClass = SSL_get_error(connection, ret);
            if (errorClass != SSL_ERROR_WANT_READ && errorClass != SSL_ERROR_WANT_WRITE) {
                WriteSystemRaw(m_portLog, "%s : error in %s\r\n", prefix, SSL_state_string_long(connection));
                socket.SetTlsState(TlsState::Failed);
            }
        }
    }

    // The state check reports Connected and HandshakeDone once per connection, even if the library
    // signals done again.
    if ((where & SSL_CB_HANDSHAKE_DONE) && socket.State() != TlsState::Established) {
        // A handshake that checked the server finished only when the check passed.
        m_port.TlsServerRefused.clear();
        m_toldServerRefused.clear();
        WriteSystemRaw(m_portLog, "apps_ssl_info_callback : SSL Handshake finished.\r\n");
        socket.SetTlsState(TlsState::Established);
        m_reports.State(LinkState::Connected);
        m_reports.Event(LinkEventKind::HandshakeDone);
    }
}

// All or nothing: the whole length counts as taken once the connector has it. Before Established,
// 0 is returned so the pump keeps the bytes.
int CSSLSocket::SendData(const unsigned char* data, int length) {
    CTolSSLSock& socket = *m_dataSocket;
    if (socket.State() != TlsState::Established || length <= 0 || socket.Connector() == nullptr)
        return 0;
    socket.Connector()->Write(data, length);
    return length;
}

void CSSLSocket::OnReceive(CTolSSLSock& socket, int error) {
    if (error != 0) {
        // A server's client is gone with it: the next one is taken.
        if (m_port.VspMode == PortMode::TcpServer) {
            DropConnection(socket);
            ResumeAccepting();
        }
        m_reports.Failed(error);
        return;
    }
    CAsyncConnector* connector = socket.Connector();
    if (connector == nullptr)
        return;
    // At most one piece moves per call. Example: 5000 plaintext bytes move 2048 now and leave 2952
    // for later calls.
    const int count = std::min(connector->PlaintextLength(), ReceivePieceSize);
    if (count <= 0)
        return;
    const NetworkBytes queued = QueueNetworkBytes(m_port, connector->Plaintext(), count);
    if (queued == NetworkBytes::Queued)
        m_deliveredDuringRead = true;
    else if (queued == NetworkBytes::NoMemory)
        m_programLog.WriteSystemText("[ERROR] CSSLSocket::OnReceive memory allocation\r\n");
    // The piece is consumed whatever the queue said, so a piece that found no memory is not
    // offered again.
    connector->ConsumePlaintext(count);
}

// Ready is signalled at most once per read, and only when some bytes were queued during it.
void CSSLSocket::OnReadFinished(CTolSSLSock&) {
    // The sink hears of new bytes only once the connector is done with the read: its pump may send at once.
    if (!m_deliveredDuringRead)
        return;
    m_deliveredDuringRead = false;
    m_reports.Ready();
}

void CSSLSocket::OnSendResumed(CTolSSLSock&) {
    m_reports.Ready();
}

// The listener is never dropped here. The connector is reset but kept for the next connection on
// this socket.
void CSSLSocket::DropConnection(CTolSSLSock& socket) {
    if (!IsDataSocket(socket))
        return;
    socket.SetTlsState(TlsState::Idle);
    socket.SetConnected(false);
    socket.Close();
    if (socket.Connector() != nullptr)
        socket.Connector()->Reset();
}

// A failed send ends the connection like a peer's close, reported with the send's error.
void CSSLSocket::OnSendFailed(CTolSSLSock& socket, int error) {
    DropConnection(socket);
    m_reports.Closed(error);
    ResumeAccepting();
}

void CSSLSocket::OnPeerClosed(CTolSSLSock& socket, int error) {
    DropConnection(socket);
    m_reports.Closed(error);
    ResumeAccepting();
}

// A connection that ended before Established on a verifying client first has its refused
// certificate reported.
void CSSLSocket::OnConnectionEnded(CTolSSLSock& socket) {
    if (socket.State() != TlsState::Established && socket.Connector() != nullptr)
        TellServerRefused(socket.Connector()->Connection());
    // The connector goes at once: a failed connection's unread input must not stay until the next one.
    m_portLog.WriteSystemText(socket.State() == TlsState::Established
                                  ? "[SSL] The TLS connection has ended; it is closed.\r\n"
                                  : "[SSL] SSL handshake failed; the connection is closed.\r\n");
    DropConnection(socket);
    socket.ReleaseConnector();
    // Every such end is reported as ECONNABORTED, whatever the library's reason.
    m_reports.Closed(ECONNABORTED);
    ResumeAccepting();
}

bool CSSLSocket::IsDataSocket(const CTolSSLSock& socket) const {
    return &socket == m_dataSocket.get();
}

void CSSLSocket::CloseSocket() {
    // The lookup is cancelled first, so its answer cannot open a socket after the link has closed.
    m_lookup.Cancel();
    m_reports.BeginConnection();
    CTolSSLSock& socket = *m_dataSocket;
    socket.SetTlsState(TlsState::Idle);
    socket.SetConnected(false);
    socket.Close();
    socket.DiscardPending();
    m_listenSocket->SetConnected(false);
    m_listenSocket->Close();
    if (socket.Connector() != nullptr)
        socket.Connector()->Reset();
}

bool CSSLSocket::CloseConnection() {
    // Only an established connection counts; one still in its handshake returns false and is left
    // running.
    if (m_dataSocket->State() != TlsState::Established)
        return false;
    m_portLog.WriteSystemText("[SSL] The TLS connection is closed on request.\r\n");
    OnPeerClosed(*m_dataSocket, 0);
    return true;
}

void CSSLSocket::ResetToIdle() {
    CloseSocket();
}

TlsState CSSLSocket::GetSSLState() const {
    return m_dataSocket->State();
}

void CSSLSocket::PollReceive() {
    m_dataSocket->PollReceive();
}

bool CSSLSocket::IsWriteBlocked() const {
    return m_dataSocket->IsWriteBlocked();
}
