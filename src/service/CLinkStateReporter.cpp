// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkStateReporter.h"

#include "CPortEngine.h"
#include "CVSPDataEx.h"

namespace {

// A TLS client that checks its server refused the certificate of its latest handshake.
bool RefusedItsServer(const CVSPDataEx& port) {
    return port.VerifiesServer() && !port.Side().tlsServerRefused.empty();
}

// A period in seconds, with tenths when it is not whole ("5", "0.5").
std::string SecondsText(int periodMs) {
    // The tenths digit is truncated, not rounded: 5000 gives "5", 500 gives "0.5", 1250 gives
    // "1.2", and 1050 gives "1".
    std::string text = std::to_string(periodMs / 1000);
    if (periodMs % 1000 >= 100)
        text += "." + std::to_string(periodMs % 1000 / 100);
    return text;
}

} // namespace

CLinkStateReporter::CLinkStateReporter(CPortEngine& engine, std::string portDirectory, Sink sink)
    : CPortRowsWatch(engine.Rows()), m_engine(engine), m_portDirectory(std::move(portDirectory)),
      m_sink(std::move(sink)) {}

// A TCP client reads "name -> peer", and a TCP server reads "name <- " plus its listen end, with
// ":" before it when no local address is set. Every other mode reads "name <-> peer".
std::string CLinkStateReporter::LinkName(const CVSPDataBasic& port) {
    switch (port.VspMode) {
    case PortMode::TcpClient:
        return port.PortName + " -> " + HostPortText(port.PeerName, port.PeerPort);
    case PortMode::TcpServer:
        return port.PortName + " <- " + (port.LocalAddr.empty() ? ":" : "") + ListenEndText(port);
    default:
        return port.PortName + " <-> " + HostPortText(port.PeerName, port.PeerPort);
    }
}

// Stopped, Connecting and Handshake give an empty text, which OnPortChanged ignores. A failure
// shows the engine's supervision period, e.g. 500 ms as "retrying every 0.5 s".
std::string CLinkStateReporter::StateText(const CVSPDataEx& port) const {
    const PortStatus& status = port.ShownStatus();
    const std::string tls = port.SSLUse ? " (TLS)" : "";
    switch (status.link) {
    case LinkStatus::Connected:
        if (port.VspMode == PortMode::Udp)
            return "open on local port " + ListenEndText(port);
        if (port.VspMode == PortMode::TcpServer)
            return "connected from " + status.peer + tls;
        return "connected" + tls;
    case LinkStatus::Listening:
        if (port.SSLUse && !port.Side().tlsServerProblem.empty())
            return "listening (TLS), but every handshake fails: " + port.Side().tlsServerProblem;
        return "listening" + tls;
    case LinkStatus::Failed:
        return status.detail + ", retrying every " + SecondsText(m_engine.SupervisionPeriod()) + " s";
    case LinkStatus::NotConnected:
        if (RefusedItsServer(port))
            return "not connected (TLS), the server's certificate is refused: " +
                   port.Side().tlsServerRefused;
        return "not connected";
    case LinkStatus::Stopped:
    case LinkStatus::Connecting:
    case LinkStatus::Handshake:
        break;
    }
    return {};
}

void CLinkStateReporter::OnPortListed(int vspId) {
    const CVSPDataEx* port = m_engine.Find(vspId);
    if (!port)
        return;
    // The name is kept by id for OnPortUnlisted.
    m_portNames[port->VspId] = port->PortName;
    const std::string path = m_portDirectory + "/" + port->PortName;
    // A port without a device, or one whose attach failed, is reported as an error at its path;
    // any other is announced at its path as info.
    if (!port->HasDevice() || port->VspState() == VSP_ATTACH_FAILED)
        m_sink(port->PortName + ": no port could be made at " + path, ConsolePriority::Error);
    else
        m_sink(port->PortName + ": port " + path, ConsolePriority::Info);
}

void CLinkStateReporter::OnPortUnlisted(int vspId) {
    // The record may be gone already; its name was kept.
    m_told.erase(vspId);
    const auto name = m_portNames.find(vspId);
    // A port whose record was not found when it was listed has no kept name and is not announced.
    if (name == m_portNames.end())
        return;
    m_sink(name->second + ": port removed", ConsolePriority::Info);
    m_portNames.erase(name);
}

void CLinkStateReporter::OnPortChanged(int vspId) {
    const CVSPDataEx* port = m_engine.Find(vspId);
    if (!port)
        return;
    const std::string state = StateText(*port);
    const LinkStatus link = port->ShownStatus().link;
    // "not connected" is news only after the link was up, or with the refusal of the server; a port
    // starts that way.
    const bool refused = link == LinkStatus::NotConnected && RefusedItsServer(*port);
    // Any earlier line for this port, including a failure, counts as told and makes a later "not
    // connected" worth reporting.
    if (state.empty() || (link == LinkStatus::NotConnected && !refused && !m_told.contains(vspId)))
        return;
    // A warning is raised for a failed link, a refused server certificate, or a TLS listener whose
    // handshakes fail; every other state is info.
    const bool failing =
        link == LinkStatus::Failed || refused ||
        (link == LinkStatus::Listening && port->SSLUse && !port->Side().tlsServerProblem.empty());
    Tell(vspId, LinkName(*port) + ": " + state, failing ? ConsolePriority::Warning : ConsolePriority::Info);
}

// A port's line is passed on only when it differs from the last one told for that port, so
// repeated changes giving the same text produce one line.
void CLinkStateReporter::Tell(int vspId, const std::string& line, ConsolePriority priority) {
    std::string& told = m_told[vspId];
    if (told == line)
        return;
    told = line;
    m_sink(line, priority);
}
