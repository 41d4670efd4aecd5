// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVSPDataEx.h"

#include "AcceptNetworkBytes.h"
#include "CTelComPort.h"
#include "PlainPortLink.h"
#include "PortDevice.h"
#include "TlsPortLink.h"

// Members are built in declaration order: m_portLog, the links, then m_telCom. So the references
// the links and m_telCom take to the log and to both links are valid when each is built.
CVSPDataEx::CVSPDataEx(CVSPLog& programLog)
    : m_programLog(programLog), m_plainSocket(std::make_unique<PlainPortLink>(*this, programLog, m_portLog)),
      m_sslSocket(std::make_unique<TlsPortLink>(*this, programLog, m_portLog)),
      m_telCom(std::make_unique<CTelComPort>(*this, m_runtime, m_linkSide, *m_plainSocket, *m_sslSocket,
                                             m_portLog, m_tap)) {
    // Only the plain link hands its Telnet stream to the COM port engine.
    m_plainSocket->SetTelnetListener(m_telCom.get());
}

// The logs close first, then the COM port engine goes before the links it refers to. The device
// goes last, after everything that holds a pointer to it.
CVSPDataEx::~CVSPDataEx() {
    m_portLog.CloseDataLog();
    m_portLog.CloseSystemLog();
    m_telCom.reset();
    m_sslSocket.reset();
    m_plainSocket.reset();
    m_device.reset();
}

void CVSPDataEx::SetDevice(std::unique_ptr<PortDevice> device) {
    m_device = std::move(device);
    // The engine is told the new device, or nullptr, so it drops data when there is none.
    m_telCom->SetDevice(m_device.get());
}

bool CVSPDataEx::TakesNetworkBytes() const {
    // The partner's link state counts only inside a joined bypass pair.
    return AcceptNetworkBytes(*this, VspState(), BypassPeer() ? &BypassPeer()->SockState() : nullptr);
}

CPortLink& CVSPDataEx::Link() {
    return SSLUse ? TlsLink() : PlainLink();
}

CPortLink& CVSPDataEx::PlainLink() {
    return *m_plainSocket;
}

CPortLink& CVSPDataEx::TlsLink() {
    return *m_sslSocket;
}

void CVSPDataEx::SetMessageSinks(CLinkEventSink* events, CLinkReadiness* readiness) {
    m_plainSocket->SetMessageSinks(events, readiness);
    m_sslSocket->SetMessageSinks(events, readiness);
}

bool CVSPDataEx::IsOpened() const {
    return m_device && m_device->IsOpened();
}

bool CVSPDataEx::HoldsPort() const {
    return m_device && m_device->HoldsPort();
}

bool CVSPDataEx::LinkMayStart() const {
    if (!m_device)
        return false;
    // Without Sync, any port that has a device may start its link.
    return !Sync || IsOpened();
}

void CVSPDataEx::StartLink() {
    m_portLog.WriteSystemText("[TCP] Try to connect.\r\n");
    Link().CreateSocket();
}

bool CVSPDataEx::IsLookingUpPeer() const {
    return m_plainSocket->IsResolving() || m_sslSocket->IsResolving();
}

void CVSPDataEx::DropHandshakeBytes() {
    // Queued bytes are dropped only while a TLS link is mid-handshake.
    if (SSLUse && SockState() == VSP_SOCKET_SSL_HANDSHAKE)
        m_linkSide.portToNetQueue.Clear();
}

void CVSPDataEx::CloseLinks(LinksToClose links) {
    DropHandshakeBytes();
    if (links == LinksToClose::Both) {
        // Both are closed whatever SSLUse says now.
        PlainLink().CloseSocket();
        TlsLink().CloseSocket();
    } else {
        Link().CloseSocket();
    }
}

void CVSPDataEx::OpenConfiguredLogs() {
    if (LogData)
        m_portLog.OpenDataLog(PortName);
    if (LogSystem)
        m_portLog.OpenSystemLog(PortName);
}
