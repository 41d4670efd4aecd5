// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ApiSocketTarget.h"
#include "CApiConnection.h"
#include "CTrafficMonitor.h"

#include <map>
#include <memory>

// The traffic of a running Tolvex's ports as its api.sock's `monitor` streams it, for the traffic page of
// an attached window: a connection of its own for each sink, ended when the sink forgets. What the
// instance dropped for a slow reader comes as a "dropped" event with the bytes and events missed.
class CAttachedTraffic : public CTrafficSource {
public:
    explicit CAttachedTraffic(const ApiSocketTarget& target) : m_target(target) {}

    void Watch(const std::string& portName, Sink& sink) override;
    void Forget(Sink& sink) override;

    // Hands the record a line of the stream tells to the sink.
    static void Deliver(const QJsonObject& line, Sink& sink);

private:
    const ApiSocketTarget& m_target;
    std::map<Sink*, std::unique_ptr<CApiConnection>> m_streams;
};
