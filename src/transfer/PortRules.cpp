#include "PortRules.h"

namespace port_rules {

bool SharesLocalPort(const CVSPDataBasic& a, const CVSPDataBasic& b) {
    if (a.VspMode != b.VspMode || a.LocalPort != b.LocalPort)
        return false;
    if (a.VspMode == VSP_MODE_UDP)
        return true;
    return a.VspMode == VSP_MODE_TCP_SERVER && a.TcpServerType == b.TcpServerType;
}

const char* FirstBrokenRule(const CVSPDataBasic& scratch, const ListedPorts& listed) {
    const int mode = scratch.VspMode;
    if ((mode == VSP_MODE_TCP_CLIENT || mode == VSP_MODE_UDP) && scratch.PeerName.empty())
        return EnterHost;
    for (const CVSPDataBasic* other : listed)
        if (other->PortName != scratch.PortName && SharesLocalPort(*other, scratch))
            return DuplicatedLocalPort;
    if (scratch.TelComUse == 1) {
        if (mode == VSP_MODE_UDP)
            return TelComWithUdp;
        if (scratch.SSLUse == 1)
            return TelComWithSsl;
    }
    if (scratch.TelComUse != 1 && scratch.SSLUse == 1 && mode == VSP_MODE_UDP)
        return SslWithUdp;
    return nullptr;
}

} // namespace port_rules
