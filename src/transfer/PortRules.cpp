#include "PortRules.h"

#include "PortNameRules.h"
#include "TransferTexts.h"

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

std::string NewNameRefusal(const std::string& name, const ListedPorts& listed) {
    if (std::string refusal = port_name::Refusal(name); !refusal.empty())
        return refusal;
    for (const CVSPDataBasic* other : listed)
        if (port_name::Same(other->PortName, name))
            return transfer_text::DuplicatedPortName;
    return {};
}

} // namespace port_rules
