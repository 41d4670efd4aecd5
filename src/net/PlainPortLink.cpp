// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainPortLink.h"

#include "CLinkedPort.h"
#include "CVSPLog.h"
#include "QueueNetworkBytes.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <new>

namespace {

constexpr int MulticastTtl = 8;

bool IsMulticast(const ResolvedAddress& address) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address.Address());
    const unsigned firstOctet = reinterpret_cast<const unsigned char*>(&ipv4->sin_addr)[0];
    return firstOctet >= 224 && firstOctet <= 239;
}

} // namespace

PlainPortLink::PlainPortLink(CLinkedPort& port, CVSPLog& programLog, CVSPLog& portLog)
    : m_port(port), m_settings(port.Settings()), m_reports(port), m_trace(portLog, m_settings.LogData),
      m_tcp(m_settings, m_reports, *this, TcpLink::Newcomer::Refused, &m_trace), m_programLog(programLog) {}

bool PlainPortLink::IsDatagram() const {
    return m_settings.VspMode == PortMode::Udp;
}

bool PlainPortLink::CreateSocket() {
    switch (m_settings.VspMode) {
    case PortMode::TcpClient:
        CloseDatagram();
        return m_tcp.OpenClient();
    case PortMode::TcpServer:
        CloseDatagram();
        return m_tcp.OpenServer();
    case PortMode::Udp:
        return CreateUdp();
    default:
        return Fail(EINVAL);
    }
}

bool PlainPortLink::CreateUdp() {
    CloseDatagram();
    m_tcp.Close();
    m_reports.BeginConnection();
    m_openFailed = false;
    // A port that listens on one address talks to the peer in that address's family.
    ResolvedAddress local;
    const int family = NumericAddress(m_settings.LocalAddr, 0, local) ? local.family : AF_UNSPEC;
    m_lookup.Start({m_settings.PeerName, m_settings.PeerPort, family, SOCK_DGRAM, IPPROTO_UDP},
                   [this, name = m_settings.PeerName,
                    port = m_settings.PeerPort](int error, const ResolvedAddress& peer) {
                       OpenUdp(KeepUdpPeer(name, port, error, peer));
                   });
    if (m_lookup.IsRunning())
        m_reports.State(LinkState::Connecting);
    return !m_openFailed;
}

void PlainPortLink::OpenUdp(int lookupError) {
    if (lookupError != 0) {
        Fail(lookupError);
        return;
    }
    const ResolvedAddress& peer = m_udpPeer;
    const bool opened = peer.family == AF_INET && IsMulticast(peer)
                            ? OpenMulticast(peer)
                            : OpenDatagram(peer.family, m_settings.LocalPort);
    if (!opened)
        return;
    m_reports.State(LinkState::UdpOpen);
    m_trace.Text("The port's TCP CreateSocket is succeeded.");
}

int PlainPortLink::KeepUdpPeer(const std::string& name, int port, int error, const ResolvedAddress& peer) {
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
    m_udpPeerPort = -1;
    return error;
}

bool PlainPortLink::OpenDatagram(int family, int localPort) {
    ResolvedAddress local;
    if (const int error =
            ResolveLocalAddress(m_settings.LocalAddr, localPort, family, SOCK_DGRAM, IPPROTO_UDP, local))
        return Fail(error);
    if (!m_datagram.Create(local.family, local.socketType, local.protocol))
        return Fail(m_datagram.LastError());
    if (!m_datagram.Bind(local.Address(), local.length))
        return FailClosingDatagram(m_datagram.LastError());
    if (family == AF_INET && !m_datagram.SetOption(SOL_SOCKET, SO_BROADCAST, 1))
        return FailClosingDatagram(m_datagram.LastError());
    return true;
}

bool PlainPortLink::OpenMulticast(const ResolvedAddress& group) {
    // The group's datagrams come to the group address, never to the listen address: that one instead
    // picks the interface that joins the group and sends to it.
    ResolvedAddress listen;
    if (const int error =
            ResolveLocalAddress(m_settings.LocalAddr, 0, AF_INET, SOCK_DGRAM, IPPROTO_UDP, listen))
        return Fail(error);
    // Several programs on one machine may listen to the same group and port.
    if (!m_datagram.Create(AF_INET, SOCK_DGRAM, IPPROTO_UDP))
        return Fail(m_datagram.LastError());
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(m_settings.LocalPort));
    ip_mreq membership{};
    membership.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(group.Address())->sin_addr;
    membership.imr_interface = reinterpret_cast<const sockaddr_in*>(listen.Address())->sin_addr;
    // Our own datagrams must not come back to us as if the peer had sent them.
    if (!m_datagram.SetOption(SOL_SOCKET, SO_REUSEADDR, 1) ||
        !m_datagram.Bind(reinterpret_cast<const sockaddr*>(&local), sizeof local) ||
        !m_datagram.SetOption(IPPROTO_IP, IP_MULTICAST_TTL, MulticastTtl) ||
        !m_datagram.SetOption(IPPROTO_IP, IP_MULTICAST_LOOP, 0))
        return FailClosingDatagram(m_datagram.LastError());
    if (::setsockopt(m_datagram.Handle(), IPPROTO_IP, IP_MULTICAST_IF, &membership.imr_interface,
                     sizeof membership.imr_interface) < 0)
        return FailClosingDatagram(errno);
    if (::setsockopt(m_datagram.Handle(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) < 0)
        return FailClosingDatagram(errno);
    return true;
}

void PlainPortLink::CloseSocket() {
    m_tcp.Close();
    m_reports.BeginConnection();
    CloseDatagram();
    m_trace.Text("The port's TCP is closed.");
}

bool PlainPortLink::CloseConnection() {
    if (IsDatagram() || !m_tcp.IsOpen())
        return false;
    m_trace.Text("The port's TCP connection is closed on request.");
    m_tcp.EndConnection(0);
    return true;
}

void PlainPortLink::CloseDatagram() {
    m_lookup.Cancel();
    m_datagram.Close();
    // Bytes still unsent belonged to that link and go with it.
    m_datagramUnsent.Clear();
}

int PlainPortLink::SendData(const unsigned char* data, int length) {
    // Taking more while blocked would overwrite the bytes still pending.
    if (length <= 0 || IsWriteBlocked())
        return 0;
    if (!IsDatagram())
        return m_tcp.Send(data, std::min(length, PendingCapacityBytes));
    length = std::min(length, LargestDatagramBytes);
    int sent = 0;
    if (const int error = m_datagramUnsent.Send(data, length, sent))
        FailSend(error);
    return sent;
}

void PlainPortLink::ReadyToSend() {
    if (!m_datagramUnsent.HasWaiting())
        return;
    if (const int error = m_datagramUnsent.Resume()) {
        FailSend(error);
        return;
    }
    if (!m_datagramUnsent.IsBlocked())
        m_reports.Ready();
}

void PlainPortLink::PollReceive() {
    if (IsDatagram() ? m_datagram.MayHaveData() : m_tcp.MayHaveData())
        ReadNetwork();
}

void PlainPortLink::ReadNetwork() {
    try {
        // A stream is read until reading pauses or the system holds no more, so a busy link fills the
        // queue in one pass; a datagram is read whole and alone.
        do {
            // Only bytes that are kept can fill the queue; bytes nobody takes are read and dropped, so
            // the link's close is still seen while no application holds the port.
            if ((m_port.TakesNetworkBytes() && m_port.Side().NetToPortQueued() > ReceivePauseBytes) ||
                !(IsDatagram() ? m_datagram.IsOpen() : m_tcp.IsOpen()))
                return;
            int received;
            if (IsDatagram()) {
                received = ReceiveDatagram();
            } else {
                m_receiveBuffer.resize(std::max<std::size_t>(m_receiveBuffer.size(), TcpReadBytes));
                received = m_tcp.Receive(m_receiveBuffer.data(), TcpReadBytes);
            }
            if (received <= 0)
                return;
            Deliver(m_receiveBuffer.data(), received);
            if (IsDatagram() || received < TcpReadBytes)
                return;
        } while (true);
    } catch (const std::bad_alloc&) {
        m_programLog.WriteSystemText("CNormalSocket::OnReceive Memory\r\n");
    }
}

int PlainPortLink::ReceiveDatagram() {
    // The kernel tells a datagram's true size when asked with MSG_TRUNC, so it is read whole.
    const int size = m_datagram.ReceiveFrom(nullptr, 0, nullptr, nullptr, MSG_PEEK | MSG_TRUNC);
    m_receiveBuffer.resize(std::max<std::size_t>(m_receiveBuffer.size(), std::max(size, 1)));
    const int received =
        size < 0 ? size : m_datagram.ReceiveFrom(m_receiveBuffer.data(), size, nullptr, nullptr);
    if (received >= 0)
        return received;
    if (const int error = m_datagram.LastError(); error != EAGAIN && error != EWOULDBLOCK)
        m_reports.Failed(error);
    return -1;
}

void PlainPortLink::Deliver(const unsigned char* data, int length) {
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
}

void PlainPortLink::Accepted(const std::string& remoteAddress) {
    // The address first: the port's row shows it as soon as the link is up.
    m_port.Side().remoteAddress = remoteAddress;
    m_reports.State(LinkState::Connected);
    StartTelnetStream();
    m_reports.Event(LinkEventKind::Accepted);
}

void PlainPortLink::Connected() {
    m_reports.State(LinkState::Connected);
    StartTelnetStream();
    m_reports.Event(LinkEventKind::Connected);
}

void PlainPortLink::StartTelnetStream() {
    if (m_settings.TelComUse && m_telnet)
        m_telnet->OnConnectionStarted();
}

void PlainPortLink::FailSend(int error) {
    // A server's failed send is its client's: the listening socket stays, so the next client is taken at
    // once.
    if (m_settings.VspMode == PortMode::TcpServer) {
        m_tcp.CloseConnection();
        m_trace.Text("The port's TCP is closed.");
    } else {
        CloseSocket();
    }
    m_reports.Failed(error);
}

bool PlainPortLink::Fail(int error) {
    m_openFailed = true;
    m_reports.Failed(error);
    return false;
}

bool PlainPortLink::FailClosingDatagram(int error) {
    m_datagram.Close();
    return Fail(error);
}
