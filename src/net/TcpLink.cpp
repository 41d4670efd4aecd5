// SPDX-License-Identifier: GPL-3.0-or-later
#include "TcpLink.h"

#include "CDataTrace.h"
#include "CLinkReports.h"
#include "ListeningSocket.h"
#include "PortSettings.h"
#include "StreamSocketOptions.h"

#include <cerrno>
#include <netinet/in.h>

TcpLink::TcpLink(const PortSettings& settings, CLinkReports& reports, Stream& stream, Newcomer newcomer,
                 CDataTrace* trace)
    : m_settings(settings), m_reports(reports), m_stream(stream), m_newcomer(newcomer), m_trace(trace) {}

TcpLink::~TcpLink() = default;

void TcpLink::Trace(const char* text) {
    if (m_trace)
        m_trace->Text("%s", text);
}

bool TcpLink::OpenClient() {
    // A new opening first drops any earlier connection and its unsent bytes; the listener, if any,
    // stays open.
    CloseConnection();
    m_reports.BeginConnection();
    // Cleared before Start because the lookup may answer, and ConnectTo may call Fail, before
    // Start returns; the result below then reads false.
    m_openFailed = false;
    m_lookup.Start({m_settings.PeerName, m_settings.PeerPort, AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP},
                   [this](int error, const ResolvedAddress& peer) { ConnectTo(error, peer); });
    // A lookup answered at once has already set its own state in ConnectTo, so Connecting is told
    // here only for one still in flight.
    if (m_lookup.IsRunning())
        m_reports.State(LinkState::Connecting);
    return !m_openFailed;
}

void TcpLink::ConnectTo(int lookupError, const ResolvedAddress& peer) {
    if (lookupError != 0) {
        Fail(lookupError);
        Trace("The port's TCP CreateSocket Error(ResolveAddress).");
        return;
    }
    const bool ipv4 = peer.family == AF_INET;
    if (!m_connection.Create(peer.family, peer.socketType, peer.protocol)) {
        Fail(m_connection.LastError());
        Trace(ipv4 ? "The port's TCP CreateSocket Error(Create)."
                   : "The port's TCP CreateSocket Error(socket).");
        return;
    }
    SetStreamSocketOptions(m_connection, m_settings.KeepAlive);
    // The Stream may refuse after the socket got its options but before it connects; the socket
    // just created is then closed.
    if (const int error = m_stream.PrepareConnect()) {
        CloseConnection();
        Fail(error);
        return;
    }
    // False means the connect failed at once; a connect still under way finishes later in
    // ConnectFinished, which sets m_connected.
    if (!m_connection.Connect(peer.Address(), peer.length)) {
        // Read before CloseConnection, which may replace the socket's last error.
        const int error = m_connection.LastError();
        CloseConnection();
        Fail(error);
        if (ipv4)
            Trace("The port's TCP CreateSocket Error(Connect).");
        return;
    }
    m_reports.State(LinkState::Connecting);
    Trace("The port's TCP CreateSocket is succeeded.");
}

bool TcpLink::OpenServer() {
    // A server already listening (or serving a client) is left as it is.
    if (m_listener.IsOpen()) {
        Trace("The port's TCP CreateSocket is succeeded.");
        return true;
    }
    CloseConnection();
    m_reports.BeginConnection();
    if (const int error =
            OpenListeningSocket(m_listener, m_settings.LocalAddr, m_settings.LocalPort,
                                m_settings.TcpServerType == ServerFamily::IPv6, m_settings.KeepAlive))
        return Fail(error);
    m_stream.ListenerOpened();
    m_reports.State(LinkState::Listening);
    Trace("The port's TCP CreateSocket is succeeded.");
    return true;
}

bool TcpLink::Fail(int error) {
    m_openFailed = true;
    m_reports.Failed(error);
    return false;
}

void TcpLink::Close() {
    m_lookup.Cancel();
    CloseConnection();
    m_listener.Close();
}

void TcpLink::CloseConnection() {
    m_connection.Close();
    m_connected = false;
    // Bytes still unsent belonged to that connection and go with it.
    m_unsent.Clear();
    m_stream.ConnectionClosed();
}

void TcpLink::EndConnection(int error) {
    // Closed first so the Stream hears ConnectionClosed before the close is reported, and only
    // then is a queued client taken.
    CloseConnection();
    m_reports.Closed(error);
    ResumeAccepting();
}

void TcpLink::ResumeAccepting() {
    // A client that waited in the listen queue while the previous one was served is accepted now.
    if (m_newcomer == Newcomer::Waits && m_settings.VspMode == PortMode::TcpServer && m_listener.IsOpen())
        m_listener.Listen(ListenBacklog);
}

void TcpLink::ClientWaiting() {
    if (m_connection.IsOpen()) {
        if (!m_connection.PeerHasGone()) {
            // With Refused the newcomer is accepted into a local socket that goes out of scope at
            // once; with Waits it stays in the listen queue.
            if (m_newcomer == Newcomer::Refused) {
                NonBlockingSocket newcomer;
                m_listener.Accept(newcomer);
            }
            return;
        }
        // The client reset or left before its close was told: that close is taken first, and the
        // newcomer is served.
        EndConnection(0);
    }
    CloseConnection();
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    // A failed accept is reported, and the server keeps listening with no connection.
    if (!m_listener.Accept(m_connection, reinterpret_cast<sockaddr*>(&peer), &peerLength)) {
        m_reports.Failed(m_listener.LastError());
        return;
    }
    // Set before the Stream hears of the client, so IsConnected is already true inside Accepted.
    m_connected = true;
    m_reports.BeginConnection();
    m_reports.NewClient();
    m_stream.Accepted(FormatRemoteAddress(reinterpret_cast<const sockaddr*>(&peer)));
}

void TcpLink::ConnectFinished(int error) {
    // A failed connect closes the socket and reports the error; nothing here tries again.
    if (error != 0) {
        CloseConnection();
        m_reports.Failed(error);
        return;
    }
    m_connected = true;
    m_stream.Connected();
}

int TcpLink::Receive(unsigned char* buffer, int size) {
    const int received = m_connection.Receive(buffer, size);
    if (received >= 0)
        return received;
    const int error = m_connection.LastError();
    // Nothing to read yet returns 0 like an empty read, and nothing is reported.
    if (error == EAGAIN || error == EWOULDBLOCK)
        return 0;
    // A server's client is gone with it: the next one is taken.
    if (m_settings.VspMode == PortMode::TcpServer) {
        CloseConnection();
        ResumeAccepting();
    }
    // For a client the socket stays open; the failure is only reported and -1 returned.
    m_reports.Failed(error);
    return -1;
}

int TcpLink::Send(const unsigned char* data, int length) {
    int sent = 0;
    // `sent` counts the bytes gone, so after an error the caller learns how far the send got.
    if (const int error = m_unsent.Send(data, length, sent))
        m_stream.SendFailed(error);
    return sent;
}

void TcpLink::ReadyToSend() {
    // Nothing of ours waits, so the wakeup is for a layer that sends through Socket() itself.
    if (!m_unsent.HasWaiting()) {
        m_stream.Writable();
        return;
    }
    if (const int error = m_unsent.Resume()) {
        m_stream.SendFailed(error);
        return;
    }
    // Resume may leave part still waiting; SendResumed is told only once the socket took all of
    // it.
    if (!m_unsent.IsBlocked())
        m_stream.SendResumed();
}
