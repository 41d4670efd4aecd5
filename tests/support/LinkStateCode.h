// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLinkState.h"

// Brings a record's link state to a code through the transition that leads there, for tests that build
// records in every state.
inline void EnterLinkState(CLinkState& state, int code) {
    switch (static_cast<LinkState>(code)) {
    case LinkState::NotConnected:
        state.Reset();
        return;
    case LinkState::Connected:
        state.LinkUp();
        return;
    case LinkState::Error:
        state.LinkFailed();
        return;
    case LinkState::Connecting:
        state.ConnectStarted();
        return;
    case LinkState::Listening:
        state.ListeningStarted();
        return;
    case LinkState::UdpOpen:
        state.UdpOpened();
        return;
    case LinkState::TlsHandshake:
        state.HandshakeStarted();
        return;
    case LinkState::AwaitingReconnect:
        state.LinkLost();
        return;
    }
}
