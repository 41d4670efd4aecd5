// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortStatus.h"

#include "CVSPDataBasic.h"
#include "EngineTexts.h"
#include "ErrorText.h"
#include "LinkSide.h"
#include "PortRuntime.h"

namespace {

// error defaults to 0, so every state but a failure leaves the code unset.
PortStatus Made(LinkStatus link, LinkLabel label, std::string detail, int error = 0) {
    PortStatus status;
    status.link = link;
    status.label = label;
    status.detail = std::move(detail);
    status.error = error;
    return status;
}

std::string PeerText(const CVSPDataBasic& port) {
    // The leading space parts the detail from the label, as in "[Connected] host:4001".
    return " " + HostPortText(port.PeerName, port.PeerPort);
}

std::string UdpText(const CVSPDataBasic& port) {
    // A UDP port shows both its peer and its own listening end, joined by a comma.
    return PeerText(port) + ", " + ListenEndText(port);
}

// The label and detail a state shows in the port's mode; a server shows `serverDetail`.
PortStatus ByMode(LinkStatus link, LinkLabel label, const CVSPDataBasic& port,
                  const std::string& serverDetail) {
    // Any mode that is neither TCP client nor TCP server is shown as UDP.
    switch (port.VspMode) {
    case PortMode::TcpClient:
        return Made(link, label, PeerText(port));
    case PortMode::TcpServer:
        return Made(link, label, " " + serverDetail);
    default:
        return Made(link, label, UdpText(port));
    }
}

// Strips only trailing line ends, so a system error text ending in "\n" stays on the row's single
// line.
std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

PortStatus LinkOf(const CVSPDataBasic& port, const PortRuntime& runtime, const LinkSide& side) {
    const bool tls = port.SSLUse;
    // Each socket state picks a status, label and detail. A TLS port takes the SSL label only when
    // connected, listening or in the handshake.
    switch (runtime.sockState.State()) {
    case LinkState::NotConnected:
        // A server that is not connected shows the address it listens on. A client shows its peer,
        // and UDP shows both ends.
        return ByMode(LinkStatus::NotConnected, LinkLabel::NotConnected, port, ListenEndText(port));
    case LinkState::Connected:
        return ByMode(LinkStatus::Connected, tls ? LinkLabel::SslConnected : LinkLabel::Connected, port,
                      side.remoteAddress);
    case LinkState::Error:
        // A failure has no label, so its text is the system's error message alone, and the code is
        // kept in error.
        return Made(LinkStatus::Failed, LinkLabel::None, WithoutLineEnd(SystemErrorText(side.lastSockError)),
                    side.lastSockError);
    // A link awaiting its reconnect shows as connecting when its row is drawn before the pass reopens it.
    case LinkState::Connecting:
    case LinkState::AwaitingReconnect:
        return Made(LinkStatus::Connecting, LinkLabel::Connecting, PeerText(port));
    case LinkState::Listening:
        return Made(LinkStatus::Listening, tls ? LinkLabel::SslListening : LinkLabel::Listening,
                    " " + ListenEndText(port));
    case LinkState::UdpOpen:
        // An open UDP socket counts as connected, and its label is never the SSL one.
        return Made(LinkStatus::Connected, LinkLabel::Connected, UdpText(port));
    case LinkState::TlsHandshake:
        return ByMode(LinkStatus::Handshake, LinkLabel::SslConnecting, port, side.remoteAddress);
    }
    // Reached only by a state value outside the cases, and gives the default status.
    return {};
}

int PortImage(const CVSPDataBasic& port, const PortRuntime& runtime) {
    // Follows the portImage legend in the header. A bypass port shows 4 when closed or failed to
    // attach, but 2 or 3 when opened or stopped.
    switch (runtime.vspState) {
    case VSP_OPENED:
        return 2;
    case VSP_STOP:
        return 3;
    case VSP_CLOSED:
        return port.Bypass ? 4 : 0;
    case VSP_ATTACH_FAILED:
        return port.Bypass ? 4 : 1;
    default:
        return 0;
    }
}

int LinkImage(const PortRuntime& runtime) {
    // Stopped comes before any socket state, so a stopped port with a failed socket still shows 3.
    if (runtime.vspState == VSP_STOP)
        return 3;
    if (runtime.sockState == VSP_SOCKET_ERROR)
        return 1;
    if (IsDataFlowing(runtime.sockState))
        return 2;
    return 0;
}

} // namespace

bool PortStatus::SameLink(const PortStatus& other) const {
    // portImage and linkImage are left out, so a change of icon alone is not link news.
    return link == other.link && label == other.label && detail == other.detail && error == other.error &&
           peer == other.peer;
}

PortStatus PortStatusOf(const CVSPDataBasic& port, const PortRuntime& runtime, const LinkSide& side) {
    PortStatus status = LinkOf(port, runtime, side);
    const bool stopped = runtime.vspState == VSP_STOP;
    // peer is filled only while the port runs and data flows. A server names the address that
    // connected; a client or UDP port names its configured host.
    if (!stopped && IsDataFlowing(runtime.sockState))
        status.peer = port.VspMode == PortMode::TcpServer ? side.remoteAddress
                                                          : HostPortText(port.PeerName, port.PeerPort);
    if (stopped)
        status.link = LinkStatus::Stopped;
    status.portImage = PortImage(port, runtime);
    status.linkImage = LinkImage(runtime);
    return status;
}

const char* LinkLabelText(LinkLabel label) {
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
    // None, and any value outside the cases, give the empty text.
    return "";
}

std::string LinkText(const PortStatus& status) {
    return LinkLabelText(status.label) + status.detail;
}

const char* LinkStatusCode(LinkStatus link) {
    switch (link) {
    case LinkStatus::Stopped:
        return "stopped";
    case LinkStatus::NotConnected:
        return "not_connected";
    case LinkStatus::Connecting:
        return "connecting";
    case LinkStatus::Handshake:
        return "handshake";
    case LinkStatus::Listening:
        return "listening";
    case LinkStatus::Connected:
        return "connected";
    case LinkStatus::Failed:
        return "failed";
    }
    return "not_connected";
}

bool IsLinkNews(const PortStatus& told, const PortStatus& now) {
    if (now.SameLink(told))
        return false;
    const bool retrying = now.link == LinkStatus::Connecting || now.link == LinkStatus::Handshake;
    // A failure followed by a retry is not news, so a failed link's repeated retries are told
    // once, as the failure. Told Failed and now Connecting gives false; told Connecting and now
    // Failed gives true. A second failure with a new text or code is news too.
    return !(told.link == LinkStatus::Failed && retrying);
}
