// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortStatusJson.h"

#include "CVSPDataEx.h"
#include "CVsportax1.h"
#include "PortJson.h"
#include "PortRowText.h"

namespace port_status_json {
namespace {

// The address of the far end while the link is up: the client a server accepted, the peer a client or
// UDP port sends to.
QJsonValue PeerAddress(const CVSPDataBasic& port) {
    if (port.VspState == VSP_STOP || !IsDataFlowing(port.SockState))
        return QJsonValue::Null;
    if (port.VspMode == PortMode::TcpServer)
        return QString::fromStdString(port.RemoteAddress);
    return QString::fromStdString(port.PeerName) + QLatin1Char(':') + QString::number(port.PeerPort);
}

} // namespace

QString LinkStateCode(const CVSPDataBasic& port) {
    if (port.VspState == VSP_STOP)
        return QStringLiteral("stopped");
    switch (port.SockState.State()) {
    case LinkState::NotConnected:
        return QStringLiteral("not_connected");
    case LinkState::Connected:
        return QStringLiteral("connected");
    case LinkState::Error:
        return QStringLiteral("failed");
    case LinkState::Connecting:
        return QStringLiteral("connecting");
    case LinkState::Listening:
        return QStringLiteral("listening");
    case LinkState::UdpOpen:
        return QStringLiteral("open");
    case LinkState::TlsHandshake:
        return QStringLiteral("handshake");
    case LinkState::AwaitingReconnect:
        return QStringLiteral("waiting");
    }
    return QStringLiteral("not_connected");
}

QJsonObject Link(const CVSPDataBasic& port) {
    std::string text = LinkStateText(port);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return QJsonObject{
        {"state", LinkStateCode(port)}, {"text", QString::fromStdString(text)}, {"peer", PeerAddress(port)}};
}

QJsonValue Application(CVSPDataEx& port) {
    CVsportax1* control = port.Control();
    if (!control || control->IsOpened() != 1)
        return QJsonValue::Null;
    // Without the list's emulation mark: the socket tells emulation as a setting of its own.
    const std::string settings =
        SerialSettingsText(true, 0, control->GetBaudRate(), control->GetParity(), control->GetDataBits(),
                           control->GetStopBits(), control->GetFlowReplace());
    return QJsonObject{{"pid", control->GetProgramId()},
                       {"program", QString::fromStdString(control->GetProgramName())},
                       {"settings", QString::fromStdString(settings)}};
}

QJsonObject Status(CVSPDataEx& port) {
    QJsonObject status = port_json::Settings(port);
    status.insert("running", port.VspState != VSP_STOP);
    status.insert("link", Link(port));
    status.insert("application", Application(port));
    status.insert("counters", QJsonObject{{"port_read", port.VspReadBytes},
                                          {"net_sent", port.NetSentBytes},
                                          {"net_received", port.NetRecvBytes},
                                          {"port_written", port.VspWrittenBytes}});
    return status;
}

} // namespace port_status_json
