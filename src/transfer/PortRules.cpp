#include "PortRules.h"

namespace port_rules {

bool SharesLocalPort(const CVSPDataBasic& a, const CVSPDataBasic& b) {
    if (a.VspMode != b.VspMode || a.LocalPort != b.LocalPort)
        return false;
    if (a.VspMode == vsp_mode::Udp)
        return true;
    return a.VspMode == vsp_mode::TcpServer && a.TcpServerType == b.TcpServerType;
}

const char* FirstBrokenRule(const CVSPDataBasic& scratch, const ListedPorts& listed) {
    const int mode = scratch.VspMode;
    if ((mode == vsp_mode::TcpClient || mode == vsp_mode::Udp) && scratch.PeerName.empty())
        return EnterHost;
    for (const CVSPDataBasic* other : listed)
        if (other->PortName != scratch.PortName && SharesLocalPort(*other, scratch))
            return DuplicatedLocalPort;
    if (scratch.TelComUse == 1) {
        if (mode == vsp_mode::Udp)
            return TelComWithUdp;
        if (scratch.SSLUse == 1)
            return TelComWithSsl;
    }
    if (scratch.TelComUse != 1 && scratch.SSLUse == 1 && mode == vsp_mode::Udp)
        return SslWithUdp;
    return nullptr;
}

} // namespace port_rules
