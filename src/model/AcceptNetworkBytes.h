// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

class CLinkState;
struct PortSettings;

// Whether bytes read from a port's link may be queued for its virtual port: an application holds the
// port open (vspState VSP_OPENED) or the port speaks Telnet (no bypass), or the bypass partner's link
// (partnerLink, nullptr without a partner) is up to carry them on.
bool AcceptNetworkBytes(const PortSettings& port, int32_t vspState, const CLinkState* partnerLink);
