// SPDX-License-Identifier: GPL-3.0-or-later
#include "TlsPortLink.h"

#include "AddressResolver.h"
#include "CLinkedPort.h"
#include "CVSPLog.h"
#include "ErrorText.h"
#include "QueueNetworkBytes.h"
#include "TlsContexts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <openssl/ssl.h>

namespace {

// Decrypted bytes move to the port's inbound queue in pieces of at most this size.
constexpr int ReceivePieceSize = 2048;
// Reading pauses while this many bytes already wait for a virtual port that takes network bytes: as much
// as a plain link lets wait, so that the port is written in batches as large.
constexpr int InboundQueueLimit = 16384;

void WriteSystemRaw(CVSPLog& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteSystemRaw(CVSPLog& log, const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length > 0)
        log.WriteSystemRaw(line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
}

} // namespace

TlsPortLink::TlsPortLink(CLinkedPort& port, CVSPLog& programLog, CVSPLog& portLog)
    : m_port(port), m_settings(port.Settings()), m_reports(port), m_portLog(portLog),
      m_programLog(programLog), m_tcp(m_settings, m_reports, *this, TcpLink::Newcomer::Waits) {}

TlsPortLink::~TlsPortLink() {
    m_tcp.Close();
    m_layer.reset();
    SSL_CTX_free(m_context);
}

uint32_t TlsPortLink::TickNow() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto tick =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    // 0 means "no handshake running" to the supervision.
    return tick == 0 ? 1 : tick;
}

void TlsPortLink::ReplaceContext(SSL_CTX* context) {
    SSL_CTX_free(m_context);
    m_context = context;
}

SSL* TlsPortLink::NewLayer() {
    m_layer.reset();
    m_layer = std::make_unique<TlsLayer>(m_context, static_cast<TlsLayer::Ends&>(*this), m_portLog);
    return m_layer->Connection();
}

bool TlsPortLink::CreateSocket() {
    m_port.Side().sslStartTick = 0;
    switch (m_settings.VspMode) {
    case PortMode::TcpServer:
        return m_tcp.OpenServer();
    case PortMode::TcpClient:
        return m_tcp.OpenClient();
    default:
        return true;
    }
}

void TlsPortLink::ListenerOpened() {
    m_port.Side().tlsServerProblem = ServerCertificateProblem();
    // Told once for as long as it stays the same, not at every start of the listener.
    if (m_port.Side().tlsServerProblem.empty() || m_port.Side().tlsServerProblem == m_toldServerProblem)
        return;
    m_toldServerProblem = m_port.Side().tlsServerProblem;
    m_programLog.WriteSystemText("%s: TLS server without a usable certificate, every handshake fails: %s\r\n",
                                 m_settings.PortName.c_str(), m_port.Side().tlsServerProblem.c_str());
}

int TlsPortLink::PrepareConnect() {
    ReplaceContext(NewClientTlsContext(m_settings.VerifiesServer() ? m_settings.TlsTrust : std::string(),
                                       m_trustProblem));
    if (m_context == nullptr)
        return ENOMEM;
    SSL* connection = NewLayer();
    if (m_settings.VerifiesServer())
        ExpectServerName(connection);
    else
        SSL_set_tlsext_host_name(connection, m_settings.PeerName.c_str());
    return 0;
}

void TlsPortLink::ExpectServerName(SSL* connection) {
    const std::string& name = m_settings.ServerNameToVerify();
    ResolvedAddress address;
    if (NumericAddress(name, 0, address)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection), name.c_str());
        SSL_set_tlsext_host_name(connection, m_settings.PeerName.c_str());
    } else {
        SSL_set1_host(connection, name.c_str());
        SSL_set_tlsext_host_name(connection, name.c_str());
    }
}

void TlsPortLink::TellServerRefused(const SSL* connection) {
    const long result = SSL_get_verify_result(connection);
    if (!m_settings.VerifiesServer() || result == X509_V_OK)
        return;
    std::string reason = X509_verify_cert_error_string(result);
    if (!m_trustProblem.empty())
        reason += " (" + m_trustProblem + ")";
    m_port.Side().tlsServerRefused = reason;
    m_portLog.WriteSystemText("[SSL] The server's certificate is refused: %s\r\n", reason.c_str());
    // Told once for as long as it stays the same, not at every attempt.
    if (reason == m_toldServerRefused)
        return;
    m_toldServerRefused = reason;
    m_programLog.WriteSystemText("%s: TLS client refused the server's certificate, no data is sent: %s\r\n",
                                 m_settings.PortName.c_str(), reason.c_str());
}

void TlsPortLink::Connected() {
    m_port.Side().sslStartTick = TickNow();
    m_reports.State(LinkState::TlsHandshake);
    m_reports.Event(LinkEventKind::TlsStarted);
    SSL_set_connect_state(m_layer->Connection());
    m_tlsState = TlsState::HandshakeStarted;
    m_layer->Start(m_tcp.Socket());
    TakeLayerEnd(false);
}

void TlsPortLink::Accepted(const std::string& remoteAddress) {
    m_port.Side().sslStartTick = TickNow();
    m_tlsState = TlsState::HandshakeStarted;
    ReplaceContext(NewServerTlsContext(m_portLog));
    if (m_context == nullptr) {
        m_tcp.CloseConnection();
        m_reports.Failed(ENOMEM);
        return;
    }
    SSL_set_accept_state(NewLayer());
    m_port.Side().remoteAddress = remoteAddress;
    m_reports.State(LinkState::TlsHandshake);
    // The handshake goes on when the client's first bytes arrive.
    m_reports.Event(LinkEventKind::TlsStarted);
    m_layer->Start(m_tcp.Socket());
}

void TlsPortLink::HandshakeProgress(const SSL* connection, int where, int ret) {
    const char* prefix = "apps_ssl_info_callback : undefined";
    if (where & SSL_ST_CONNECT)
        prefix = "apps_ssl_info_callback : SSL_connect";
    else if (where & SSL_ST_ACCEPT)
        prefix = "apps_ssl_info_callback : SSL_accept";

    if (where & SSL_CB_LOOP) {
        // Messages after the handshake (session tickets) run through the same loop; they do not make an
        // established connection a handshaking one again.
        if (m_tlsState != TlsState::Established)
            m_tlsState = TlsState::HandshakeRunning;
        WriteSystemRaw(m_portLog, "%s : %s\r\n", prefix, SSL_state_string_long(connection));
    } else if (where & SSL_CB_ALERT) {
        WriteSystemRaw(m_portLog, "%s : SSL3 alert %s : %s\r\n", (where & SSL_CB_READ) ? "read " : "write ",
                       SSL_alert_type_string_long(ret), SSL_alert_desc_string_long(ret));
    } else if (where & SSL_CB_EXIT) {
        if (ret == 0) {
            WriteSystemRaw(m_portLog, "%s : failed in %s\r\n", prefix, SSL_state_string_long(connection));
            m_tlsState = TlsState::Failed;
        } else if (ret < 0) {
            const int errorClass = SSL_get_error(connection, ret);
            if (errorClass != SSL_ERROR_WANT_READ && errorClass != SSL_ERROR_WANT_WRITE) {
                WriteSystemRaw(m_portLog, "%s : error in %s\r\n", prefix, SSL_state_string_long(connection));
                m_tlsState = TlsState::Failed;
            }
        }
    }

    if ((where & SSL_CB_HANDSHAKE_DONE) && m_tlsState != TlsState::Established) {
        // A handshake that checked the server finished only when the check passed.
        m_port.Side().tlsServerRefused.clear();
        m_toldServerRefused.clear();
        WriteSystemRaw(m_portLog, "apps_ssl_info_callback : SSL Handshake finished.\r\n");
        m_tlsState = TlsState::Established;
        m_reports.State(LinkState::Connected);
        m_reports.Event(LinkEventKind::HandshakeDone);
    }
}

int TlsPortLink::SendData(const unsigned char* data, int length) {
    if (m_tlsState != TlsState::Established || length <= 0 || m_layer == nullptr)
        return 0;
    m_layer->Write(data, length);
    TakeLayerEnd(true);
    return length;
}

void TlsPortLink::SendFailed(int error) {
    m_portLog.WriteSystemText(
        "CTolSSLSock::DoAsyncSendBuff - SSL Socket failed to send: %d Socket will close..\n", error);
    m_portLog.WriteSystemText("%s", SystemErrorText(error).c_str());
    m_tcp.EndConnection(error);
}

void TlsPortLink::BytesWaiting() {
    if (m_layer == nullptr)
        return;
    if (m_tlsState != TlsState::Established) {
        m_layer->SocketReadable();
        TakeLayerEnd(false);
    }
    // Records that came with the end of the handshake are read now: the socket tells nothing more of them.
    if (m_tlsState == TlsState::Established)
        PollReceive();
}

void TlsPortLink::Writable() {
    if (m_layer == nullptr)
        return;
    const bool wasBlocked = m_layer->IsWriteBlocked();
    m_layer->SocketWritable();
    TakeLayerEnd(true);
    if (m_layer == nullptr)
        return;
    if (wasBlocked && !m_layer->IsWriteBlocked())
        m_reports.Ready();
    if (m_tlsState == TlsState::Established)
        PollReceive();
}

void TlsPortLink::PollReceive() {
    if (!m_tcp.IsConnected() || m_layer == nullptr || m_tlsState != TlsState::Established)
        return;
    ReadRecords();
    TakeLayerEnd(false);
}

void TlsPortLink::ReadRecords() {
    unsigned char piece[ReceivePieceSize];
    bool delivered = false;
    // Bytes nobody takes are read and dropped: the queue does not grow, and the peer's close is seen.
    while (m_layer->MayHaveData() &&
           !(m_port.TakesNetworkBytes() && m_port.Side().NetToPortQueued() > InboundQueueLimit)) {
        const int count = m_layer->Read(piece, ReceivePieceSize);
        if (count <= 0)
            break;
        const NetworkBytes queued = QueueNetworkBytes(m_port, piece, count);
        if (queued == NetworkBytes::Queued)
            delivered = true;
        else if (queued == NetworkBytes::NoMemory)
            m_programLog.WriteSystemText("[ERROR] CSSLSocket::OnReceive memory allocation\r\n");
    }
    // The sink hears of new bytes once the read is over: its pump may send at once.
    if (delivered)
        m_reports.Ready();
}

void TlsPortLink::TakeLayerEnd(bool sending) {
    if (m_layer == nullptr || !m_layer->HasEnded() || !m_tcp.IsOpen())
        return;
    const int streamError = m_layer->StreamError();
    if (streamError < 0) {
        EndTlsConnection();
        return;
    }
    // The layer goes first: a server may take its next client as the connection ends. The stream's end
    // or failure is told as the socket would have told it.
    m_layer.reset();
    if (sending && streamError != 0)
        SendFailed(streamError);
    else
        m_tcp.EndConnection(streamError);
}

void TlsPortLink::EndTlsConnection() {
    if (m_tlsState != TlsState::Established)
        TellServerRefused(m_layer->Connection());
    m_portLog.WriteSystemText(m_tlsState == TlsState::Established
                                  ? "[SSL] The TLS connection has ended; it is closed.\r\n"
                                  : "[SSL] SSL handshake failed; the connection is closed.\r\n");
    m_tcp.CloseConnection();
    // The layer goes at once: a failed connection's unread input must not stay until the next one.
    m_layer.reset();
    m_reports.Closed(ECONNABORTED);
    m_tcp.ResumeAccepting();
}

void TlsPortLink::ConnectionClosed() {
    m_tlsState = TlsState::Idle;
    // The socket's descriptor may be reused at once: the layer must not touch it any more.
    if (m_layer)
        m_layer->Stop();
}

void TlsPortLink::CloseSocket() {
    m_tcp.Close();
    m_reports.BeginConnection();
}

bool TlsPortLink::CloseConnection() {
    if (m_tlsState != TlsState::Established)
        return false;
    m_portLog.WriteSystemText("[SSL] The TLS connection is closed on request.\r\n");
    m_tcp.EndConnection(0);
    return true;
}

void TlsPortLink::ResetToIdle() {
    CloseSocket();
}
