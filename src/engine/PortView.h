// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CVSPDataBasic.h"
#include "LinkSide.h"
#include "PortStatus.h"

#include <string>

class CVSPDataEx;

// What a window reads of one port, wherever the port runs: in this process's engine, or in a running
// Tolvex whose status it was told over api.sock.
struct PortView {
    PortSettings settings;
    bool running = false;
    // The link is down for good: a stopped port may be started again.
    bool linkClosed = true;
    PortStatus status;
    ByteCounters counters;
    // The line settings of the application holding the port, without the emulation mark
    // ("9600:NONE:8:1:NONE"); empty while none holds it.
    std::string lineSettings;
    // The program holding the port, once it is known.
    std::string program;
    // Bytes waiting: read from the application for the network, taken from the network for the
    // application, and in the virtual port's input.
    int portToNetQueued = 0;
    int netToPortQueued = 0;
    int inCount = 0;
};

// The view of a port of this process's engine.
PortView PortViewOf(CVSPDataEx& port);
