// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LinkSide.h"
#include "PortSettings.h"

#include <cstdint>

// A port as its network links see it: the settings they read, the runtime values they write and what only
// the port's owner can answer. The engine's port object is one.
class CLinkedPort {
public:
    // The id the links report under.
    virtual int32_t PortId() const = 0;
    virtual const PortSettings& Settings() const = 0;
    virtual LinkSide& Side() = 0;
    // Whether bytes read from the link are kept for the virtual port now (AcceptNetworkBytes).
    virtual bool TakesNetworkBytes() const = 0;

protected:
    ~CLinkedPort() = default;
};
