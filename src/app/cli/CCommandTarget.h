// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ApiSocketTarget.h"
#include "CApiClient.h"
#include "CInstanceLock.h"
#include "CRuntimeFolder.h"

#include <memory>
#include <string>

class CRegistryDatabase;
class CRegistryStore;

// Where a command of the command line runs: on the chosen target's running Tolvex over its api.sock; for
// the user's own target (the default) with none running, on the store. Another target that cannot be
// reached is a failure, never a reason to change the user's own store instead.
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

    // The target of this process's commands (`--system`, `--user`, else $TOLVEX_API_SOCKET or the user's
    // own).
    static void Choose(const ApiSocketTarget& target);
    static const ApiSocketTarget& Chosen();

    CCommandTarget();
    ~CCommandTarget();
    CCommandTarget(const CCommandTarget&) = delete;
    CCommandTarget& operator=(const CCommandTarget&) = delete;

    // Looks for the chosen target's running Tolvex; with none of the user's own, takes the store when
    // `changesStore`.
    Found Reach(bool changesStore);
    // Opens the store to read it; false when it cannot be (Failure() says why).
    bool OpenStore();

    CApiClient& Instance() { return m_client; }
    CRegistryStore& Store() { return *m_store; }
    const CRuntimeFolder& Folder() const { return m_folder; }
    const std::string& Failure() const { return m_failure; }
    // After a change done on the running Tolvex: says on standard error which one it was, unless it was the
    // user's own.
    static void TellWhereChanged();

private:
    Found Fail(std::string why);
    Found TakeStore();
    // Connects to the chosen target: true when connected, else m_reached says how it failed.
    bool ConnectInstance();
    // Whether another command holds the store.
    bool CommandHoldsStore() const;

    CApiClient m_client;
    ApiSocketTarget::Connection m_reached;
    CRuntimeFolder m_folder;
    CInstanceLock m_instanceLock;
    CInstanceLock m_commandLock;
    std::unique_ptr<CRegistryDatabase> m_database;
    std::unique_ptr<CRegistryStore> m_store;
    std::string m_failure;
};
