// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortEngine.h"
#include "CStagedHostLookups.h"
#include "RestoreStaging.h"
#include "StagedPorts.h"
#include "TransferFile.h"

#include <QObject>

#include <functional>
#include <string>

class CTakenPortNames;
class CUserNotifier;

// The bulk jobs of the File menu on the running engine: writing every listed port to a backup file,
// and making ports from a backup file or a script. The window and the command line's hand-over both run
// them through here. What a job has to say goes to the notifier of the call; its progress to the
// engine's own.
class CPortTransfer : public QObject {
    Q_OBJECT
public:
    // How the question whether to replace the listed ports is answered.
    enum class ReplaceAnswer { Ask, Keep, Replace };
    enum Outcome { Done = 0, Refused = 1, NothingToDo = 2 };
    using Finished = std::function<void(Outcome)>;

    // Counts the system's COM devices now, as the count a replacing restore waits to see again: make it
    // at start, before any port is made.
    CPortTransfer(CPortEngine& engine, const CTakenPortNames& names, QObject* parent = nullptr);

    // Writes every listed port, top row first; ".vsp" is added to a name without extension. Nothing to do
    // with no port listed.
    Outcome Backup(const TransferFile& file, CUserNotifier& messages);
    // Reads and checks the file, looks its hosts up, then makes its ports through the engine's jobs.
    // `finished` is called exactly once, also for a refusal (then possibly before this returns);
    // `messages` must live until then.
    void Restore(const TransferFile& file, ReplaceAnswer answer, CUserNotifier& messages, Finished finished);
    // As Restore, for a script, which is read on the worker.
    void ImportScript(const TransferFile& file, ReplaceAnswer answer, CUserNotifier& messages,
                      Finished finished);

private:
    // Looks the staged ports' hosts up off the event loop; a host the resolver does not know refuses
    // them all, else they are staged.
    void LookUpHosts(StagedPorts staged, restore_staging::StagedFrom from, ReplaceAnswer answer,
                     CUserNotifier& messages, Finished finished, const CPortEngine::JobEnd& decided);
    // Checks the staged ports and has the engine make them. `decided` is told whether they are made,
    // before any job for them starts.
    void Stage(StagedPorts staged, restore_staging::StagedFrom from, ReplaceAnswer answer,
               CUserNotifier& messages, Finished finished, const CPortEngine::JobEnd& decided);

    CPortEngine& m_engine;
    const CTakenPortNames& m_names;
    const int m_deviceCountAtStart;
    // The caller of the restore or import whose ports the engine is making.
    Finished m_creating;
    CStagedHostLookups m_hostLookups;
};
