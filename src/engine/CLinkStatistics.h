// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortRowsWatch.h"
#include "LinkEvent.h"
#include "PortStatus.h"

#include <cstdint>
#include <map>
#include <string>

class CEngineContext;

// What the metrics tell of each port's link beyond its present state: the connections it made, its
// failures by kind, and when its state last changed. Kept per listed port, forgotten with its row.
class CLinkStatistics : public CPortRowsWatch {
    Q_OBJECT
public:
    struct PortLinkStatistics {
        uint64_t connects = 0;
        // By FailureKind.
        std::map<std::string, uint64_t> failures;
        // Milliseconds since the epoch; the time the port was listed until its state first changes.
        int64_t lastChangeMs = 0;
        LinkStatus lastState = LinkStatus::NotConnected;
    };

    explicit CLinkStatistics(CEngineContext& context);

    // Counts a link's event: a connection made (plain connect or accept, TLS handshake done), or a failure
    // or a close with an error code.
    void Count(const LinkEvent& event);
    // The port's figures; nullptr for an id that names no listed port.
    const PortLinkStatistics* Of(int vspId) const;

    // The kind of a failure's error code: "refused", "timeout", "unreachable", "reset", "aborted" (a TLS
    // connection or handshake that failed), "address" (a local address that cannot be taken),
    // "name_lookup", or "other".
    static const char* FailureKind(int error);
    // Every kind FailureKind gives, so that each can be told from the start.
    static const char* const FailureKinds[8];

private:
    void OnPortListed(int vspId) override;
    void OnPortUnlisted(int vspId) override;
    void OnPortChanged(int vspId) override;

    CEngineContext& m_context;
    std::map<int, PortLinkStatistics> m_ports;
};
