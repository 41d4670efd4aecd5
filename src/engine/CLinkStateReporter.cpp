// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkStateReporter.h"

#include "CPortEngine.h"
#include "CVSPDataEx.h"
#include "ErrorText.h"

namespace {

// A period in seconds, with tenths when it is not whole ("5", "0.5").
std::string SecondsText(int periodMs) {
    // Whole seconds come first, then one tenth digit only when at least 100 ms remain: 5000 gives
    // "5", 1500 gives "1.5", and 1050 gives "1" because the 50 ms are dropped.
    std::string text = std::to_string(periodMs / 1000);
    if (periodMs % 1000 >= 100)
        text += "." + std::to_string(periodMs % 1000 / 100);
    return text;
}

// Every trailing CR and LF is stripped, so a system error text ending in "\r\n" can be followed by
// the retry suffix on the same line.
std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

CLinkStateReporter::CLinkStateReporter(CPortEngine& engine, std::string portDirectory, Sink sink)
    : CPortRowsWatch(engine.Rows()), m_engine(engine), m_portDirectory(std::move(portDirectory)),
      m_sink(std::move(sink)) {}

std::string CLinkStateReporter::LinkName(const CVSPDataBasic& port) {
    switch (port.VspMode) {
    case PortMode::TcpClient:
        return port.PortName + " -> " + port.PeerName + ":" + std::to_string(port.PeerPort);
    case PortMode::TcpServer:
        // When the local address is empty, a ':' is put before the listen end text.
        return port.PortName + " <- " + (port.LocalAddr.empty() ? ":" : "") + ListenEndText(port);
    default:
        return port.PortName + " <-> " + port.PeerName + ":" + std::to_string(port.PeerPort);
    }
}

std::string CLinkStateReporter::StateText(const CVSPDataBasic& port) const {
    const std::string tls = port.SSLUse == 1 ? " (TLS)" : "";
    switch (port.SockState) {
    case VSP_SOCKET_CONNECTED:
        if (port.VspMode == PortMode::TcpServer)
            return "connected from " + port.RemoteAddress + tls;
        return "connected" + tls;
    case VSP_SOCKET_LISTENING:
        return "listening" + tls;
    case VSP_SOCKET_UDP_OPEN:
        return "open on local port " + ListenEndText(port);
    case VSP_SOCKET_ERROR:
        // The line joins the error text with the supervision period in seconds; with a 5000 ms
        // period it ends in ", retrying every 5 s".
        return WithoutLineEnd(SystemErrorText(port.LastSockError)) + ", retrying every " +
               SecondsText(m_engine.SupervisionPeriod()) + " s";
    case VSP_SOCKET_NOT_CONNECTED:
        return "not connected";
    // Any other socket state gives an empty text, and OnRowsChanged reports nothing for it.
    default:
        return {};
    }
}

void CLinkStateReporter::OnRowsInserted(int first, int last) {
    for (int row = first; row <= last; ++row) {
        const CVSPDataEx* port = m_engine.Find(m_engine.Rows().VspIdAt(row));
        if (!port)
            continue;
        // The name is kept here because OnRowsRemoved may find no record left to name the port.
        m_portNames[port->VspId] = port->PortName;
        const std::string path = m_portDirectory + "/" + port->PortName;
        // A port whose control was never created, or whose attach failed, is reported as an error
        // instead of with its path.
        if (port->ControlCreated == 0 || port->VspState == VSP_ATTACH_FAILED)
            m_sink(port->PortName + ": no port could be made at " + path, ConsolePriority::Error);
        else
            m_sink(port->PortName + ": port " + path, ConsolePriority::Info);
    }
}

void CLinkStateReporter::OnRowsRemoved(int first, int last) {
    for (int row = first; row <= last; ++row) {
        // The record may be gone already; its name was kept.
        const int vspId = m_engine.Rows().VspIdAt(row);
        // The last told line is forgotten, so a later port that reuses this id reports its first
        // states again.
        m_told.erase(vspId);
        const auto name = m_portNames.find(vspId);
        if (name == m_portNames.end())
            continue;
        m_sink(name->second + ": port removed", ConsolePriority::Info);
        m_portNames.erase(name);
    }
}

void CLinkStateReporter::OnRowsChanged(int first, int last) {
    for (int row = first; row <= last; ++row) {
        const int vspId = m_engine.Rows().VspIdAt(row);
        const CVSPDataEx* port = m_engine.Find(vspId);
        if (!port)
            continue;
        const std::string state = StateText(*port);
        // "not connected" is news only after the link was up; a port starts that way.
        if (state.empty() || (port->SockState == VSP_SOCKET_NOT_CONNECTED && !m_told.contains(vspId)))
            continue;
        Tell(vspId, LinkName(*port) + ": " + state,
             port->SockState == VSP_SOCKET_ERROR ? ConsolePriority::Warning : ConsolePriority::Info);
    }
}

// Only a line that differs from the last one told for the port reaches the sink. Taking
// m_told[vspId] also records that the port has been told something, which lets a later "not
// connected" through.
void CLinkStateReporter::Tell(int vspId, const std::string& line, ConsolePriority priority) {
    std::string& told = m_told[vspId];
    if (told == line)
        return;
    told = line;
    m_sink(line, priority);
}
