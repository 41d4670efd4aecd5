// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CApiClient.h"
#include "CInstanceLock.h"
#include "CRuntimeFolder.h"

#include <memory>
#include <string>

class CRegistryDatabase;
class CRegistryStore;

// Where a command of the command line runs: on the running Tolvex over its api.sock, else on the store.
// A command that changes the store holds the instance lock meanwhile, so that no Tolvex starts on a store
// half changed, and a lock of its own, so that a second command sees that a command, not an instance,
// holds the store.
class CCommandTarget {
public:
    static constexpr const char* BusyText =
        "Another tolvex command is working on the store; try again when it has ended.";

    enum class Found {
        Instance,           // Instance() is connected
        InstanceWithoutApi, // a Tolvex runs that has no api.sock: only control.sock reaches it
        Store,              // no Tolvex runs; Store() is open and held
        NoInstance,         // no Tolvex runs, and the store was not asked for
        Failed,             // Failure() says why
    };

    CCommandTarget();
    ~CCommandTarget();
    CCommandTarget(const CCommandTarget&) = delete;
    CCommandTarget& operator=(const CCommandTarget&) = delete;

    // Looks for the running Tolvex; with none, takes the store when `changesStore`.
    Found Reach(bool changesStore);
    // Opens the store to read it; false when it cannot be (Failure() says why).
    bool OpenStore();

    CApiClient& Instance() { return m_client; }
    CRegistryStore& Store() { return *m_store; }
    const CRuntimeFolder& Folder() const { return m_folder; }
    const std::string& Failure() const { return m_failure; }

private:
    Found Fail(std::string why);
    Found TakeStore();
    // Whether another command holds the store.
    bool CommandHoldsStore() const;

    CApiClient m_client;
    CRuntimeFolder m_folder;
    CInstanceLock m_instanceLock;
    CInstanceLock m_commandLock;
    std::unique_ptr<CRegistryDatabase> m_database;
    std::unique_ptr<CRegistryStore> m_store;
    std::string m_failure;
};
