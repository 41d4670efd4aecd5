// SPDX-License-Identifier: GPL-3.0-or-later
#include "CSilentPeerWatch.h"

#include "CEngineContext.h"
#include "CTelComPort.h"
#include "CVSPDataEx.h"

#include <QTimer>

namespace {

constexpr const char* SilentPeerText =
    "[TELCOM] The peer has answered no Telnet negotiation within 10 seconds: "
    "it may not serve Telnet COM port control (RFC 2217).\r\n";

} // namespace

CSilentPeerWatch::CSilentPeerWatch(CEngineContext& context) : m_context(context) {}

void CSilentPeerWatch::Watch(CVSPDataEx& port) {
    // Only Telnet COM ports negotiate, so other ports are never timed.
    if (!port.TelComUse)
        return;
    // The check is parented to m_checks, so destroying the watch drops the pending checks. It
    // carries the engine's link-up count, so that a later check can tell whether it is still the
    // same connection.
    QTimer::singleShot(
        m_limitMs, &m_checks,
        [this, id = port.VspId, linkUp = port.TelCom().Engine().LinkUps()] { Check(id, linkUp); });
}

void CSilentPeerWatch::Check(int vspId, unsigned linkUp) {
    CVSPDataEx* port = m_context.Find(vspId);
    // The port may have been deleted, taken off Telnet COM or lost its link during the wait;
    // nothing is noted then.
    if (!port || !port->TelComUse || port->SockState() != VSP_SOCKET_CONNECTED)
        return;
    const CTelComEngine& telCom = port->TelCom().Engine();
    // A changed count means the link went down and came up again; that newer link has its own
    // check.
    if (telCom.LinkUps() != linkUp || telCom.PeerNegotiated())
        return;
    port->PortLog().WriteSystemText("%s", SilentPeerText);
    port->ProgramLog().WriteSystemText("[%s] %s", port->PortName.c_str(), SilentPeerText);
}
