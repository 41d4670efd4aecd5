// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressResolver.h"

#include <QObject>

#include <functional>
#include <memory>

// Looks a peer up without holding the event loop: the resolver runs on a thread of its own for each lookup,
// so a name server that does not answer delays only the port that asked, and the answer comes back on the
// owner's thread through its event loop. A numeric address needs no name server: its answer is given
// before Start returns. One lookup at a time; a new Start or Cancel gives up the one in flight, whose
// answer is then never delivered (its thread ends on its own once the resolver returns).
class CAddressLookup {
public:
    using Done = std::function<void(int error, const ResolvedAddress& address)>;
    using Resolver = std::function<int(const AddressQuery& query, ResolvedAddress& address)>;

    CAddressLookup() = default;
    CAddressLookup(const CAddressLookup&) = delete;
    CAddressLookup& operator=(const CAddressLookup&) = delete;
    ~CAddressLookup();

    // `done` gets 0 and the first address, or the resolver's error (see ResolveAddress).
    void Start(const AddressQuery& query, Done done);
    void Cancel();
    bool IsRunning() const { return m_pending != nullptr; }

    // The resolver every later lookup of a host name uses; ResolveAddress unless a test put another in
    // its place to stand for a name server that does not answer.
    static void UseResolver(Resolver resolver);
    // The resolver in use now.
    static Resolver CurrentResolver();

private:
    struct Pending;
    void Finish(const std::shared_ptr<Pending>& pending, int error, const ResolvedAddress& address);

    std::shared_ptr<Pending> m_pending;
    // Answers are queued to this object: destroyed with the lookup, it takes undelivered ones along.
    QObject m_receiver;
};
