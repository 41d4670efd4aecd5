// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CAddressLookups.h"
#include "StagedHosts.h"

#include <QObject>

#include <functional>
#include <vector>

// Looks up the hosts of a restore's or a script's ports without holding the event loop: every host at
// once, each on a thread of its own, so a name server that does not answer delays only the job that
// asked. Destroyed, it gives up the lookups still running and their answers are never delivered.
class CStagedHostLookups {
public:
    // The answers, one per lookup in their order.
    using Done = std::function<void(std::vector<staged_hosts::Answer> answers)>;

    // Told from the event loop as each host is known or not, before `done`.
    using Answered = std::function<void()>;

    // `done` is called once: before Start returns when there is nothing to look up, else from the event
    // loop once every host is known or not (so it may start other lookups).
    void Start(const std::vector<staged_hosts::Lookup>& lookups, Done done, Answered answered = {});

private:
    CAddressLookups m_lookups;
    // The answers of a whole batch are queued to this object, which takes undelivered ones along.
    QObject m_receiver;
};
