// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortRowText.h"

#include "CVSPDataEx.h"
#include "CVsportax1.h"
#include "EngineTexts.h"
#include "ErrorText.h"

#include <QString>

namespace {

std::string Format(const char* format, auto... values) {
    const int length = std::snprintf(nullptr, 0, format, values...);
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}

std::string PeerText(const CVSPDataBasic& port) {
    return Format(" %s:%d", port.PeerName.c_str(), port.PeerPort);
}

std::string UdpText(const CVSPDataBasic& port) {
    return Format(" %s:%d, %s", port.PeerName.c_str(), port.PeerPort, ListenEndText(port).c_str());
}

LinkStateParts ByMode(LinkLabel label, const CVSPDataBasic& port, const std::string& serverDetail) {
    switch (port.VspMode) {
    case PortMode::TcpClient:
        return {label, PeerText(port)};
    case PortMode::TcpServer:
        return {label, " " + serverDetail};
    default:
        return {label, UdpText(port)};
    }
}

const char* LabelText(LinkLabel label) {
    using namespace engine_text;
    switch (label) {
    case LinkLabel::NotConnected:
        return NotConnected;
    case LinkLabel::SslConnected:
        return SslConnected;
    case LinkLabel::Connected:
        return Connected;
    case LinkLabel::Connecting:
        return Connecting;
    case LinkLabel::SslListening:
        return SslListening;
    case LinkLabel::Listening:
        return Listening;
    case LinkLabel::SslConnecting:
        return SslConnecting;
    case LinkLabel::None:
        break;
    }
    return "";
}

} // namespace

LinkStateParts LinkStateOf(const CVSPDataBasic& port) {
    switch (port.SockState) {
    case VSP_SOCKET_NOT_CONNECTED:
        return ByMode(LinkLabel::NotConnected, port, ListenEndText(port));
    case VSP_SOCKET_CONNECTED:
        return ByMode(port.SSLUse == 1 ? LinkLabel::SslConnected : LinkLabel::Connected, port,
                      port.RemoteAddress);
    case VSP_SOCKET_ERROR:
        return {LinkLabel::None, SystemErrorText(port.LastSockError)};
    case VSP_SOCKET_CONNECTING:
    case VSP_SOCKET_CLOSED:
        return {LinkLabel::Connecting, PeerText(port)};
    case VSP_SOCKET_LISTENING:
        return {port.SSLUse == 1 ? LinkLabel::SslListening : LinkLabel::Listening, " " + ListenEndText(port)};
    case VSP_SOCKET_UDP_OPEN:
        return {LinkLabel::Connected, UdpText(port)};
    case VSP_SOCKET_SSL_HANDSHAKE:
        if (port.VspMode == PortMode::TcpServer)
            return {LinkLabel::SslConnecting, " " + port.RemoteAddress};
        return {LinkLabel::SslConnecting, PeerText(port)};
    default:
        return {};
    }
}

std::string LinkStateText(const CVSPDataBasic& port) {
    const LinkStateParts parts = LinkStateOf(port);
    return LabelText(parts.label) + parts.detail;
}

int PortStateImage(const CVSPDataBasic& port) {
    switch (port.VspState) {
    case VSP_OPENED:
        return 2;
    case VSP_STOP:
        return 3;
    case VSP_CLOSED:
        return port.Bypass == 1 ? 4 : 0;
    case VSP_ATTACH_FAILED:
        return port.Bypass == 1 ? 4 : 1;
    default:
        return 0;
    }
}

int LinkStateImage(const CVSPDataBasic& port) {
    if (port.VspState == VSP_STOP)
        return 3;
    if (port.SockState == VSP_SOCKET_ERROR)
        return 1;
    if (IsDataFlowing(port.SockState))
        return 2;
    return 0;
}

PortRowView MakePortRowView(CVSPDataEx& port) {
    PortRowView view;
    view.texts[CPortListModel::PortColumn] = QString::fromStdString(port.PortName);
    const LinkStateParts link = LinkStateOf(port);
    view.linkLabel = link.label;
    view.linkDetail = QString::fromStdString(link.detail);
    view.texts[CPortListModel::LinkColumn] = LabelText(link.label) + view.linkDetail;
    view.texts[CPortListModel::CommentColumn] = QString::fromStdString(port.PortComments);
    view.portImage = PortStateImage(port);
    view.linkImage = LinkStateImage(port);
    if (CVsportax1* control = port.Control()) {
        view.texts[CPortListModel::SettingsColumn] = QString::fromStdString(SerialSettingsText(
            control->IsOpened() == 1, port.StrictBaudrate, control->GetBaudRate(), control->GetParity(),
            control->GetDataBits(), control->GetStopBits(), control->GetFlowReplace()));
        // The row is made again once the program is known: the list never waits for the lookup.
        if (control->IsProgramKnown() == 1)
            view.texts[CPortListModel::ProgramColumn] = QString::fromStdString(control->GetProgramName());
    }
    return view;
}
