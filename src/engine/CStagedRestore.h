// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CJobHost.h"
#include "StagedPorts.h"

#include <functional>

class CEngineContext;

// The last stages of a restore or script import, whose ports passed every check: the store is changed
// first, in one transaction, so that the program ending at any point leaves the ports of before or those
// of after; after a deletion of the listed ports the creation waits until the system has let go of the
// deleted devices; then each staged port is made and listed.
class CStagedRestore {
public:
    CStagedRestore(CEngineContext& context, CJobHost& host);

    // Keeps the staged ports and writes them to the store, in place of the `replaced` names; the batch
    // begins. `devicesSettled` tells, asked on the worker, whether the deleted devices are gone.
    void Stage(StagedPorts staged, const std::vector<std::string>& replaced,
               std::function<bool()> devicesSettled);
    // The store already holds the ports of the restore or import that runs: the ports it replaces are
    // taken down without touching the store.
    bool StoreHoldsRestore() const { return m_storeHoldsRestore; }

    // Worker: waits until the deleted devices are gone (for at most a limit) and a pause more, then asks the
    // GUI thread to go on with the creation (RestoreCreate).
    void WaitForDevicesToSettle();
    // GUI: the progress of the creation.
    void ShowCreation();
    // Worker: makes each staged port and hands it to the GUI thread (RestoreRegister), then RestoreEnd.
    void RunCreation();
    // GUI: the restore has ended; nothing of it is kept.
    void Clear();

private:
    CEngineContext& m_context;
    CJobHost& m_host;
    StagedPorts m_staged;
    std::function<bool()> m_devicesSettled;
    bool m_storeHoldsRestore = false;
};
