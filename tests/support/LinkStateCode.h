// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLinkState.h"

// Brings a record's link state to a code through transitions that lead there, for tests that build
// records in every state.
inline void EnterLinkState(CLinkState& state, int code) {
    const auto target = static_cast<LinkState>(code);
    state.Enter(LinkState::NotConnected);
    if (target == LinkState::Connected || target == LinkState::TlsHandshake)
        state.Enter(LinkState::Connecting);
    state.Enter(target);
}
