// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

class CVSPDataBasic;
struct LinkSide;
struct PortRuntime;

// The label the link text begins with, if any; a window shows it in its own language.
enum class LinkLabel {
    None,
    NotConnected,
    SslConnected,
    Connected,
    Connecting,
    SslListening,
    Listening,
    SslConnecting
};

// What a port's link is doing, in the words every surface uses.
enum class LinkStatus { Stopped, NotConnected, Connecting, Handshake, Listening, Connected, Failed };

// A port's state as it is shown. The window's row, `status`, `list`, `watch` and the console lines are
// all made from the one value the engine keeps with the port, drawn whenever its row is, so that they
// cannot disagree: a link that waits for its reconnect shows what its row shows, the failure or the link
// down, everywhere.
struct PortStatus {
    LinkStatus link = LinkStatus::NotConnected;
    // The link text is the label followed by the detail (" host:4001", or the failure's text).
    LinkLabel label = LinkLabel::None;
    std::string detail;
    int error = 0;     // the failure's code while the link failed, else 0
    std::string peer;  // the far end while the link carries data ("10.0.0.5:4001", "[::1]:4001"), else empty
    int portImage = 0; // 0 closed, 1 not bound, 2 opened, 3 stopped, 4 bypass port
    int linkImage = 0; // 0 idle, 1 error, 2 data flowing, 3 stopped

    bool operator==(const PortStatus&) const = default;
    // The same link state, text and peer; the images may differ.
    bool SameLink(const PortStatus& other) const;
};

// The status of the port as its settings, its state and what its links learnt are now.
PortStatus PortStatusOf(const CVSPDataBasic& port, const PortRuntime& runtime, const LinkSide& side);

// The label's English text ("[Connected]"), empty for None.
const char* LinkLabelText(LinkLabel label);
// The link text in English: the label's text followed by the detail.
std::string LinkText(const PortStatus& status);
// The link status as the control socket names it: "stopped", "not_connected", "connecting",
// "handshake", "listening", "connected" or "failed".
const char* LinkStatusCode(LinkStatus link);

// Whether `now` is news to whoever was last told `told`: the same link again is not, nor is the
// supervision's retry of a failed link (connecting or handshaking once more); how the retry ends is.
bool IsLinkNews(const PortStatus& told, const PortStatus& now);
