// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CAddressLookup.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// Stands for a name server that does not answer, for as long as the object lives: lookups of its name wait
// until the test answers them (a numeric address) or fails them (a resolver code), or a minute passes;
// every other name goes to the system's resolver. A host's resolver setup cannot be changed without root,
// so the program's lookups are pointed at this one instead.
class StalledNameServer {
public:
    explicit StalledNameServer(std::string name) : m_state(std::make_shared<State>()) {
        m_state->name = std::move(name);
        CAddressLookup::UseResolver([state = m_state](const AddressQuery& query, ResolvedAddress& found) {
            return state->Resolve(query, found);
        });
    }
    ~StalledNameServer() {
        Fail(EAI_AGAIN);
        CAddressLookup::UseResolver(ResolveAddress);
    }
    StalledNameServer(const StalledNameServer&) = delete;
    StalledNameServer& operator=(const StalledNameServer&) = delete;

    // The waiting lookups of the name and every later one get this address.
    void Answer(const std::string& numericAddress) { Decide(numericAddress, 0); }
    // ... or this resolver code.
    void Fail(int code) { Decide("", code); }
    // Stalls again from now on.
    void Stall() { Decide("", 0, false); }
    // How many lookups of the name have begun.
    int Asked() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->asked;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::string name;
        bool decided = false;
        std::string address;
        int code = 0;
        int asked = 0;

        int Resolve(const AddressQuery& query, ResolvedAddress& found) {
            std::unique_lock lock(mutex);
            if (query.host != name) {
                lock.unlock();
                return ResolveAddress(query, found);
            }
            ++asked;
            if (!changed.wait_for(lock, std::chrono::minutes(1), [this] { return decided; }))
                return EAI_AGAIN;
            if (code != 0)
                return code;
            AddressQuery numeric = query;
            numeric.host = address;
            return ResolveAddress(numeric, found);
        }
    };

    void Decide(const std::string& address, int code, bool decided = true) {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->decided = decided;
            m_state->address = address;
            m_state->code = code;
        }
        m_state->changed.notify_all();
    }

    std::shared_ptr<State> m_state;
};
