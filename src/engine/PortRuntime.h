// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLinkState.h"
#include "PortStates.h"

#include <cstdint>

class CVSPDataEx;

// What a port is doing now, apart from its settings and what its links write: whether an application holds
// it or the user stopped it (a VspStateCode), its link's state and the partner of its bypass pair. The
// engine's port object owns it and only the engine changes it; every other layer reads it.
struct PortRuntime {
    int32_t vspState = VSP_CLOSED;
    CLinkState sockState;
    CVSPDataEx* bypassPeer = nullptr; // not owned
};
