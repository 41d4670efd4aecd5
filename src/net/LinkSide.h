// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CChunkQueue.h"

#include <cstdint>
#include <string>

// The bytes a port has moved since it was made or its counters were last set to zero. They are 64-bit: a
// port of a service that runs for months moves many times 4 GiB.
struct ByteCounters {
    uint64_t portRead = 0;    // read from the application, for the network
    uint64_t netSent = 0;     // sent to the network
    uint64_t netReceived = 0; // taken from the network, for the application
    uint64_t portWritten = 0; // written to the application
};

// The runtime values of a port that its network links write: its two queues, its counters, its current
// connection and what the links learnt of it. The engine's port object owns it and hands it to its links;
// the links see nothing else of the port's runtime state.
struct LinkSide {
    CChunkQueue netToPortQueue; // from the network, waiting for the virtual port
    CChunkQueue portToNetQueue; // from the virtual port, waiting for the network
    ByteCounters counters;
    // The link's connection, counted on by the links for each connection they begin and each close on
    // purpose: news about an older connection is told from news about the current one by it.
    uint32_t linkConnection = 0;
    int32_t lastSockError = 0;
    std::string remoteAddress;
    uint32_t sslStartTick = 0;
    // Why a TLS server fails every handshake (its certificate cannot be used), seen when it began to
    // listen; empty when it can serve.
    std::string tlsServerProblem;
    // Why a TLS client refused its server's certificate at its latest handshake; empty once one passed.
    std::string tlsServerRefused;

    int32_t PortToNetQueued() const { return static_cast<int32_t>(portToNetQueue.TotalBytes()); }
    int32_t NetToPortQueued() const { return static_cast<int32_t>(netToPortQueue.TotalBytes()); }
};
