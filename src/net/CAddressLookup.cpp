// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAddressLookup.h"

#include <QMetaObject>

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

CAddressLookup::Resolver& ResolverInUse() {
    static CAddressLookup::Resolver resolver = ResolveAddress;
    return resolver;
}

} // namespace

struct CAddressLookup::Pending {
    std::mutex mutex;
    // Set under the mutex by the owner's thread; the lookup thread posts nothing once it is set.
    bool cancelled = false;
    QObject* receiver = nullptr;
    CAddressLookup* owner = nullptr;
    Done done;
};

CAddressLookup::~CAddressLookup() {
    Cancel();
}

void CAddressLookup::UseResolver(Resolver resolver) {
    ResolverInUse() = std::move(resolver);
}

CAddressLookup::Resolver CAddressLookup::CurrentResolver() {
    return ResolverInUse();
}

void CAddressLookup::Start(const AddressQuery& query, Done done) {
    Cancel();
    AddressQuery numeric = query;
    numeric.flags |= AI_NUMERICHOST;
    ResolvedAddress address;
    if (ResolveAddress(numeric, address) == 0) {
        done(0, address);
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->receiver = &m_receiver;
    pending->owner = this;
    pending->done = std::move(done);
    m_pending = pending;
    try {
        std::thread([pending, query, resolver = CurrentResolver()] {
            ResolvedAddress found;
            const int error = resolver(query, found);
            std::lock_guard lock(pending->mutex);
            if (pending->cancelled)
                return;
            QMetaObject::invokeMethod(
                pending->receiver, [pending, error, found] { pending->owner->Finish(pending, error, found); },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error& failure) {
        // No thread to spare: the lookup fails as the resolver does when the system refuses it.
        QMetaObject::invokeMethod(
            &m_receiver, [this, pending, error = failure.code().value()] { Finish(pending, error, {}); },
            Qt::QueuedConnection);
    }
}

void CAddressLookup::Cancel() {
    const std::shared_ptr<Pending> pending = std::exchange(m_pending, nullptr);
    if (!pending)
        return;
    std::lock_guard lock(pending->mutex);
    pending->cancelled = true;
}

void CAddressLookup::Finish(const std::shared_ptr<Pending>& pending, int error,
                            const ResolvedAddress& address) {
    // An answer posted just before its lookup was given up still arrives; it is not for anyone now.
    if (pending != m_pending)
        return;
    m_pending.reset();
    const Done done = std::move(pending->done);
    done(error, address);
}
