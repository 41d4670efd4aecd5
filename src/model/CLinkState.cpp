// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkState.h"

bool CLinkState::Allows(LinkState from, LinkState to) {
    using enum LinkState;
    // The three resting states after a close or failure; Connecting, Listening and UdpOpen may
    // begin from any of them, so a link can always be reopened.
    const bool down = from == NotConnected || from == Error || from == AwaitingReconnect;
    switch (to) {
    case NotConnected:
    case Error:
    case AwaitingReconnect:
        return true;
    case Connecting:
    case Listening:
        return down || (to == Listening && (from == Connected || from == TlsHandshake));
    case UdpOpen:
        return down || from == Connecting;
    case TlsHandshake:
        return from == Connecting || from == Listening || from == Error;
    case Connected:
        return from == Connecting || from == Listening || from == Error || from == TlsHandshake;
    }
    return false;
}

bool CLinkState::Enter(LinkState to) {
    // Checked before Allows because the table lists no change such as Connected to Connected, so
    // entering the current state succeeds without a transition.
    if (to == m_state)
        return true;
    if (!Allows(m_state, to))
        return false;
    m_state = to;
    return true;
}
