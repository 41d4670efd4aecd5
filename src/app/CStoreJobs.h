// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortTransfer.h"
#include "RestoreStaging.h"

#include <memory>
#include <string>
#include <vector>

class CRegistryStore;
class CTakenPortNames;

// The bulk jobs of the File menu run on the store itself, for the command line while no instance runs
// (the caller holds the instance lock, so none starts meanwhile). The stored ports stand for the listed
// ones; with no instance none of them is in use. The same checks as on a running instance decide.
class CStoreJobs {
public:
    using Outcome = CPortTransfer::Outcome;

    CStoreJobs(CRegistryStore& store, const CTakenPortNames& names);

    Outcome Backup(const std::string& path, std::vector<std::string>& messages);
    Outcome Restore(const std::string& path, bool replace, std::vector<std::string>& messages);
    Outcome ImportScript(const std::string& path, bool replace, std::vector<std::string>& messages);

    // The stored ports in the order the port list shows them.
    static std::vector<std::unique_ptr<CVSPDataBasic>> StoredPorts(CRegistryStore& store);

private:
    // Looks the staged ports' hosts up, waiting for the resolver; false with the refusal in `messages`
    // when one is not known.
    static bool LookUpHosts(StagedPorts& staged, const restore_staging::StagedFrom& from,
                            std::vector<std::string>& messages);
    Outcome Save(StagedPorts staged, restore_staging::StagedFrom from, bool replace,
                 std::vector<std::string>& messages);

    CRegistryStore& m_store;
    const CTakenPortNames& m_names;
};
