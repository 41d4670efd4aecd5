// SPDX-License-Identifier: GPL-3.0-or-later
#include "CNormalSocket.h"

#include "AcceptNetworkBytes.h"
#include "CLinkEventSink.h"
#include "CVSPDataBasic.h"
#include "CVSPLog.h"
#include "ListeningSocket.h"
#include "StreamSocketOptions.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <new>

namespace {

// The hop limit that OpenMulticast sets as IP_MULTICAST_TTL on multicast datagrams.
constexpr int MulticastTtl = 8;

bool IsWouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Reads the first byte of an IPv4 address: 224 through 239 is the IPv4 multicast range. The cast
// is only meaningful for AF_INET, which OpenUdp checks before calling this.
bool IsMulticast(const ResolvedAddress& address) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address.Address());
    const unsigned firstOctet = reinterpret_cast<const unsigned char*>(&ipv4->sin_addr)[0];
    return firstOctet >= 224 && firstOctet <= 239;
}

} // namespace

CNormalSocket::CNormalSocket(CVSPDataBasic& port, CVSPLog& programLog, CVSPLog& portLog)
    : m_port(port), m_reports(port), m_programLog(programLog), m_trace(portLog, port.LogData) {}

// Dispatches on the port's mode. Any other mode fails with EINVAL, which reports the Error state
// through Fail.
bool CNormalSocket::CreateSocket() {
    switch (m_port.VspMode) {
    case PortMode::TcpClient:
        return CreateClient();
    case PortMode::TcpServer:
        return CreateServer();
    case PortMode::Udp:
        return CreateUdp();
    default:
        return Fail(EINVAL);
    }
}

// Returns false only when a failure happened before Start returned. m_openFailed is cleared first
// and Fail sets it, so a lookup that completes at once and fails is seen here. A later failure
// reaches the sink alone.
bool CNormalSocket::CreateClient() {
    CloseDataSocket();
    m_reports.BeginConnection();
    m_openFailed = false;
    m_lookup.Start({m_port.PeerName, m_port.PeerPort, AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP},
                   [this](int error, const ResolvedAddress& peer) { ConnectTo(error, peer); });
    // Connecting is told here only while the lookup still runs; a lookup that already finished has
    // reported through ConnectTo.
    if (m_lookup.IsRunning())
        m_reports.State(LinkState::Connecting);
    return !m_openFailed;
}

// The lookup's callback creates a stream socket of the resolved family and sets its stream
// options. It then starts a non-blocking connect, whose result comes to OnConnect.
void CNormalSocket::ConnectTo(int lookupError, const ResolvedAddress& peer) {
    if (lookupError != 0) {
        Fail(lookupError);
        m_trace.Text("The port's TCP CreateSocket Error(ResolveAddress).");
        return;
    }
    const bool ipv4 = peer.family == AF_INET;
    if (!m_dataSocket.Create(peer.family, peer.socketType, peer.protocol)) {
        Fail(m_dataSocket.LastError());
        m_trace.Text(ipv4 ? "The port's TCP CreateSocket Error(Create)."
                          : "The port's TCP CreateSocket Error(socket).");
        return;
    }
    SetStreamSocketOptions(m_dataSocket, m_port.KeepAlive);
    if (!m_dataSocket.Connect(peer.Address(), peer.length)) {
        // The error is taken before the socket is closed, and the close comes before Fail, so no
        // half-open descriptor stays behind.
        const int error = m_dataSocket.LastError();
        CloseDataSocket();
        Fail(error);
        if (ipv4)
            m_trace.Text("The port's TCP CreateSocket Error(Connect).");
        return;
    }
    // Connecting may be told twice, once while resolving and again here; Connected is told only in
    // OnConnect.
    m_reports.State(LinkState::Connecting);
    m_trace.Text("The port's TCP CreateSocket is succeeded.");
}

bool CNormalSocket::CreateServer() {
    // A server already listening (or serving a client) is left as it is.
    if (m_listenSocket.IsOpen()) {
        m_trace.Text("The port's TCP CreateSocket is succeeded.");
        return true;
    }
    // Only a fresh listen starts a new connection number; the early return above keeps the current
    // one.
    CloseDataSocket();
    m_reports.BeginConnection();
    // A nonzero result is the error code; zero means the socket now listens.
    if (const int error = OpenListeningSocket(m_listenSocket, m_port.LocalAddr, m_port.LocalPort,
                                              m_port.TcpServerType == ServerFamily::IPv6, m_port.KeepAlive))
        return Fail(error);
    m_reports.State(LinkState::Listening);
    m_trace.Text("The port's TCP CreateSocket is succeeded.");
    return true;
}

bool CNormalSocket::CreateUdp() {
    CloseDataSocket();
    m_reports.BeginConnection();
    m_openFailed = false;
    // A port that listens on one address talks to the peer in that address's family.
    ResolvedAddress local;
    const int family = NumericAddress(m_port.LocalAddr, 0, local) ? local.family : AF_UNSPEC;
    // The name and port are captured when the lookup starts, so KeepUdpPeer compares against the
    // peer this lookup was for.
    m_lookup.Start(
        {m_port.PeerName, m_port.PeerPort, family, SOCK_DGRAM, IPPROTO_UDP},
        [this, name = m_port.PeerName, port = m_port.PeerPort](int error, const ResolvedAddress& peer) {
            OpenUdp(KeepUdpPeer(name, port, error, peer));
        });
    if (m_lookup.IsRunning())
        m_reports.State(LinkState::Connecting);
    return !m_openFailed;
}

void CNormalSocket::OpenUdp(int lookupError) {
    if (lookupError != 0) {
        Fail(lookupError);
        return;
    }
    // m_udpPeer is used rather than the callback's address. After a failed re-lookup of the same
    // peer, KeepUdpPeer leaves the last good address there.
    const ResolvedAddress& peer = m_udpPeer;
    // An IPv4 multicast group gets a socket that joins it; any other peer gets a plain datagram
    // socket bound to LocalPort.
    const bool opened = peer.family == AF_INET && IsMulticast(peer)
                            ? OpenMulticast(peer)
                            : OpenDatagram(peer.family, m_port.LocalPort);
    if (!opened)
        return;
    m_reports.State(LinkState::UdpOpen);
    m_trace.Text("The port's TCP CreateSocket is succeeded.");
}

// Returns the error to act on. A success stores the new address and returns 0. A failure for the
// same name and port also returns 0 and keeps the old address. Any other failure returns the
// lookup error. Example: "a":5000 resolved before and fails now, so 0 is returned and the old
// address stays. If the peer is changed to 5001 and that fails, the error is returned.
int CNormalSocket::KeepUdpPeer(const std::string& name, int port, int error, const ResolvedAddress& peer) {
    const bool samePeer = m_udpPeerName == name && m_udpPeerPort == port;
    if (error == 0) {
        m_udpPeer = peer;
        m_udpPeerName = name;
        m_udpPeerPort = port;
        return 0;
    }
    if (samePeer) {
        m_trace.Text("The port's UDP peer could not be resolved again[%d]; the last address is kept.", error);
        return 0;
    }
    // With the port set to -1, no later failure counts as the same peer until a lookup succeeds
    // again.
    m_udpPeerPort = -1;
    return error;
}

bool CNormalSocket::OpenDatagram(int family, int localPort) {
    ResolvedAddress local;
    // The local address is resolved in the peer's family. Every failure after Create goes through
    // FailClosing, so a bound socket is not left open.
    if (const int error =
            ResolveLocalAddress(m_port.LocalAddr, localPort, family, SOCK_DGRAM, IPPROTO_UDP, local))
        return Fail(error);
    if (!m_dataSocket.Create(local.family, local.socketType, local.protocol))
        return Fail(m_dataSocket.LastError());
    if (!m_dataSocket.Bind(local.Address(), local.length))
        return FailClosing(m_dataSocket, m_dataSocket.LastError());
    // IPv4 only: SO_BROADCAST allows SendTo to a broadcast peer address.
    if (family == AF_INET && !m_dataSocket.SetOption(SOL_SOCKET, SO_BROADCAST, 1))
        return FailClosing(m_dataSocket, m_dataSocket.LastError());
    return true;
}

bool CNormalSocket::OpenMulticast(const ResolvedAddress& group) {
    // The group's datagrams come to the group address, never to the listen address: that one instead
    // picks the interface that joins the group and sends to it.
    ResolvedAddress listen;
    if (const int error = ResolveLocalAddress(m_port.LocalAddr, 0, AF_INET, SOCK_DGRAM, IPPROTO_UDP, listen))
        return Fail(error);
    // Several programs on one machine may listen to the same group and port.
    if (!m_dataSocket.Create(AF_INET, SOCK_DGRAM, IPPROTO_UDP))
        return Fail(m_dataSocket.LastError());
    // The socket is bound to any address on LocalPort, so datagrams sent to the group at that port
    // are received.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(m_port.LocalPort));
    ip_mreq membership{};
    // Both casts are IPv4. The group passed IsMulticast under AF_INET, and listen was resolved as
    // AF_INET.
    membership.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(group.Address())->sin_addr;
    membership.imr_interface = reinterpret_cast<const sockaddr_in*>(listen.Address())->sin_addr;
    // Our own datagrams must not come back to us as if the peer had sent them.
    if (!m_dataSocket.SetOption(SOL_SOCKET, SO_REUSEADDR, 1) ||
        !m_dataSocket.Bind(reinterpret_cast<const sockaddr*>(&local), sizeof local) ||
        !m_dataSocket.SetOption(IPPROTO_IP, IP_MULTICAST_TTL, MulticastTtl) ||
        !m_dataSocket.SetOption(IPPROTO_IP, IP_MULTICAST_LOOP, 0))
        return FailClosing(m_dataSocket, m_dataSocket.LastError());
    // Raw setsockopt is used because SetOption passes only an int value. errno is read directly,
    // since this call does not set the socket's LastError.
    if (::setsockopt(m_dataSocket.Handle(), IPPROTO_IP, IP_MULTICAST_IF, &membership.imr_interface,
                     sizeof membership.imr_interface) < 0)
        return FailClosing(m_dataSocket, errno);
    // The group is joined last, after every option has been set; a failure here still closes the
    // socket.
    if (::setsockopt(m_dataSocket.Handle(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) <
        0)
        return FailClosing(m_dataSocket, errno);
    return true;
}

void CNormalSocket::CloseSocket() {
    // Cancelling the lookup first keeps its callback from opening a socket after this close. No
    // state is told here.
    m_lookup.Cancel();
    m_reports.BeginConnection();
    CloseDataSocket();
    m_listenSocket.Close();
    m_trace.Text("The port's TCP is closed.");
}

// Returns false for UDP or when there is no data socket. Otherwise it goes through OnClose as a
// close with no error, so Listening or NotConnected and a Closed event are reported. A server's
// listening socket stays open.
bool CNormalSocket::CloseConnection() {
    if (m_port.VspMode == PortMode::Udp || !m_dataSocket.IsOpen())
        return false;
    m_trace.Text("The port's TCP connection is closed on request.");
    OnClose(0);
    return true;
}

void CNormalSocket::CloseDataSocket() {
    m_dataSocket.Close();
    // Pending send bytes belong to the closed socket, so they are dropped with it and the block is
    // lifted.
    m_pendingLength = 0;
    m_pendingOffset = 0;
    m_writeBlocked = 0;
}

// Returns how many of the caller's bytes were taken. That is all of them when sent, or held in
// m_pending after a would-block. After a hard failure it is the count sent, and 0 while blocked or
// for length <= 0. Example, with 5000 bytes under the cap: 3000 go out, then EAGAIN, so 5000 is
// returned and 2000 wait at offset 0.
int CNormalSocket::SendData(const unsigned char* data, int length) {
    // Taking more while blocked would overwrite the bytes still pending.
    if (length <= 0 || m_writeBlocked)
        return 0;
    // UDP sends at most one datagram's worth. TCP takes no more than m_pending may hold once
    // blocked, so a caller offering more must offer the rest again.
    length = std::min(length, m_port.VspMode == PortMode::Udp ? LargestDatagramBytes : PendingCapacityBytes);
    int sent = 0;
    while (sent < length) {
        const int result = SendOnce(data + sent, length - sent);
        if (result < 0) {
            const int error = m_dataSocket.LastError();
            if (IsWouldBlock(error)) {
                m_writeBlocked = 1;
                m_pendingLength = length - sent;
                m_pendingOffset = 0;
                m_pending.assign(data + sent, data + length);
                // The full length is returned because the rest is now held, and ResumeSend
                // finishes it.
                return length;
            }
            FailSend(error);
            return sent;
        }
        sent += result;
    }
    m_writeBlocked = 0;
    return length;
}

// Called when the socket can take data again; returns the offset reached in m_pending. Only after
// every pending byte is sent is the block lifted and Ready told, so the pump offers new data.
int CNormalSocket::ResumeSend() {
    if (m_pendingLength <= 0)
        return 0;
    while (m_pendingOffset < m_pendingLength) {
        const int result = SendOnce(m_pending.data() + m_pendingOffset, m_pendingLength - m_pendingOffset);
        if (result < 0) {
            const int error = m_dataSocket.LastError();
            // The offset is saved before FailSend, because FailSend closes the data socket and
            // that resets m_pendingOffset to 0.
            const int offset = m_pendingOffset;
            if (IsWouldBlock(error)) {
                m_writeBlocked = 1;
                return offset;
            }
            FailSend(error);
            return offset;
        }
        m_pendingOffset += result;
    }
    m_writeBlocked = 0;
    m_reports.Ready();
    return m_pendingOffset;
}

// UDP sends each chunk to the kept peer address; TCP sends on the connected stream.
int CNormalSocket::SendOnce(const unsigned char* data, int length) {
    if (m_port.VspMode == PortMode::Udp)
        return m_dataSocket.SendTo(data, length, m_udpPeer.Address(), m_udpPeer.length);
    return m_dataSocket.Send(data, length);
}

void CNormalSocket::OnReceive() {
    try {
        // A stream is read until reading pauses or the system holds no more, so a busy link fills the
        // queue in one pass; a datagram is read whole and alone.
        do {
            // Only bytes that are kept can fill the queue; bytes nobody takes are read and dropped, so
            // the link's close is still seen while no application holds the port.
            if ((AcceptNetworkBytes(m_port) && m_port.NetToPortQueued() > ReceivePauseBytes) ||
                !m_dataSocket.IsOpen())
                return;
            int received;
            if (m_port.VspMode == PortMode::Udp) {
                // The kernel tells a datagram's true size when asked with MSG_TRUNC, so it is read whole.
                const int size = m_dataSocket.ReceiveFrom(nullptr, 0, nullptr, nullptr, MSG_PEEK | MSG_TRUNC);
                m_receiveBuffer.resize(std::max<std::size_t>(m_receiveBuffer.size(), std::max(size, 1)));
                // A failed peek skips the read and takes the error path below with its result.
                received = size < 0
                               ? size
                               : m_dataSocket.ReceiveFrom(m_receiveBuffer.data(), size, nullptr, nullptr);
            } else {
                m_receiveBuffer.resize(std::max<std::size_t>(m_receiveBuffer.size(), TcpReadBytes));
                received = m_dataSocket.Receive(m_receiveBuffer.data(), TcpReadBytes);
            }
            if (received < 0) {
                // A would-block only means nothing is left to read now, so the pass ends with no
                // report.
                if (const int error = m_dataSocket.LastError(); !IsWouldBlock(error)) {
                    // A server's client is gone with it: the next one is taken.
                    if (m_port.VspMode == PortMode::TcpServer)
                        CloseDataSocket();
                    m_reports.Failed(error);
                }
                return;
            }
            // Zero bytes end the pass without delivering anything.
            if (received == 0)
                return;
            Deliver(m_receiveBuffer.data(), received);
            // A short TCP read means the kernel held no more. A full read may leave more behind,
            // so the loop reads again.
            if (m_port.VspMode == PortMode::Udp || received < TcpReadBytes)
                return;
        } while (true);
    } catch (const std::bad_alloc&) {
        // A failed allocation ends the pass with only a log line.
        m_programLog.WriteSystemText("CNormalSocket::OnReceive Memory\r\n");
    }
}

// Queued bytes wake the pump through Ready. Bytes not taken are traced as dropped and, under the
// conditions below, still go to the Telnet handler.
void CNormalSocket::Deliver(const unsigned char* data, int length) {
    switch (QueueNetworkBytes(m_port, data, length)) {
    case NetworkBytes::Queued:
        m_reports.Ready();
        return;
    case NetworkBytes::NoMemory:
        m_programLog.WriteSystemText("[ERROR] tcp_read memory allocation\r\n");
        return;
    case NetworkBytes::NotTaken:
        break;
    }
    m_trace.Dropped(data, length);
    if (!m_port.Bypass && m_port.VspState != VSP_OPENED && m_port.TelComUse && m_telnet) {
        const int processed = m_telnet->ProcessReceived(data, length);
        m_trace.Text("[TELCOM] PROCESSED BYTES[%d]\r\n", processed);
    }
}

void CNormalSocket::OnAccept(CTolSock& listener, int error) {
    if (error != 0) {
        m_reports.Failed(error);
        return;
    }
    // One client at a time: while the current client is still there, the newcomer is accepted into
    // a local CTolSock that is let go at the end of the block, and the current client keeps the
    // link.
    if (m_dataSocket.IsOpen()) {
        if (!m_dataSocket.PeerHasGone()) {
            CTolSock newcomer(*this);
            listener.Accept(newcomer);
            return;
        }
        // The client reset or left before its close was told: that close is taken first, and the
        // newcomer is served.
        OnClose(0);
    }
    // Any leftover socket and pending bytes are cleared before the new client is accepted into
    // m_dataSocket.
    CloseDataSocket();
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (!listener.Accept(m_dataSocket, reinterpret_cast<sockaddr*>(&peer), &peerLength)) {
        m_reports.Failed(listener.LastError());
        return;
    }
    // The order is needed: a new connection number, then NewClient before any byte, then the
    // address, Connected, the Telnet start, and last the posted Accepted event.
    m_reports.BeginConnection();
    m_reports.NewClient();
    // The address first: the port's row shows it as soon as the link is up.
    m_port.RemoteAddress = FormatRemoteAddress(reinterpret_cast<const sockaddr*>(&peer));
    m_reports.State(LinkState::Connected);
    StartTelnetStream();
    m_reports.Event(LinkEventKind::Accepted);
}

// Completes the connect started in ConnectTo. A failed connect closes the socket and reports Error
// with its code.
void CNormalSocket::OnConnect(int error) {
    if (error != 0) {
        CloseDataSocket();
        m_reports.Failed(error);
        return;
    }
    m_reports.State(LinkState::Connected);
    StartTelnetStream();
    m_reports.Event(LinkEventKind::Connected);
}

void CNormalSocket::StartTelnetStream() {
    if (m_port.TelComUse && m_telnet)
        m_telnet->OnConnectionStarted();
}

// Only the data socket closes, so a server keeps listening. Closed reports Listening or
// NotConnected by mode.
void CNormalSocket::OnClose(int error) {
    CloseDataSocket();
    m_reports.Closed(error);
}

void CNormalSocket::FailSend(int error) {
    // A server's failed send is its client's: the listening socket stays, so the next client is taken at
    // once.
    if (m_port.VspMode == PortMode::TcpServer) {
        CloseDataSocket();
        m_trace.Text("The port's TCP is closed.");
    } else {
        // A client or UDP link closes entirely, which also cancels any lookup. Failed then reports
        // Error when the code is nonzero.
        CloseSocket();
    }
    m_reports.Failed(error);
}

// Sets m_openFailed for the Create calls and always returns false, so callers can return Fail(...)
// directly.
bool CNormalSocket::Fail(int error) {
    m_openFailed = true;
    m_reports.Failed(error);
    return false;
}

// The given socket is closed before reporting, so a half-set-up socket is not left open.
bool CNormalSocket::FailClosing(CTolSock& socket, int error) {
    socket.Close();
    return Fail(error);
}
