// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVSPDataEx.h"

#include "CTelComPort.h"
#include "CVsportax1.h"
#include "PlainPortLink.h"
#include "TlsPortLink.h"

CVSPDataEx::CVSPDataEx(CVSPLog& programLog)
    : m_programLog(programLog), m_plainSocket(std::make_unique<PlainPortLink>(*this, programLog, m_portLog)),
      m_sslSocket(std::make_unique<TlsPortLink>(*this, programLog, m_portLog)),
      m_telCom(std::make_unique<CTelComPort>(*this, *m_plainSocket, *m_sslSocket, m_portLog, m_tap)) {
    m_plainSocket->SetTelnetReceiver(m_telCom.get());
}

CVSPDataEx::~CVSPDataEx() {
    m_portLog.CloseDataLog();
    m_portLog.CloseSystemLog();
    m_telCom.reset();
    m_sslSocket.reset();
    m_plainSocket.reset();
    m_vsp_ax.reset();
}

void CVSPDataEx::SetControl(std::unique_ptr<CVsportax1> control) {
    m_vsp_ax = std::move(control);
    ControlCreated = m_vsp_ax != nullptr;
    m_telCom->SetControl(m_vsp_ax.get());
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

void CVSPDataEx::SetMessageSink(CLinkEventSink* sink) {
    m_plainSocket->SetMessageSink(sink);
    m_sslSocket->SetMessageSink(sink);
}

int CVSPDataEx::IsOpened() const {
    return m_vsp_ax ? m_vsp_ax->IsOpened() : 0;
}

int CVSPDataEx::IsPortValid() const {
    return m_vsp_ax ? m_vsp_ax->IsPortValid() : 0;
}

bool CVSPDataEx::LinkMayStart() const {
    if (!m_vsp_ax)
        return false;
    return !Sync || IsOpened() == 1;
}

void CVSPDataEx::StartLink() {
    m_portLog.WriteSystemText("[TCP] Try to connect.\r\n");
    Link().CreateSocket();
}

bool CVSPDataEx::IsLookingUpPeer() const {
    return m_plainSocket->IsResolving() || m_sslSocket->IsResolving();
}

void CVSPDataEx::DropHandshakeBytes() {
    if (SSLUse && SockState == VSP_SOCKET_SSL_HANDSHAKE)
        PortToNetQueue.Clear();
}

void CVSPDataEx::CloseLinks(LinksToClose links) {
    DropHandshakeBytes();
    if (links == LinksToClose::Both) {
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
