// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CJobProgress.h"
#include "CLinkStateKeeper.h"
#include "CPortListModel.h"
#include "CVSPDataList.h"

#include <string>

class CVSPDataEx;
class CVSPLog;
class CRegistryStore;

// The engine's shared context: what every part of the engine shares, the port table, the rows of the port
// list, the store, the program-wide log, the notifier and the flags of batch jobs. Used on the GUI thread.
// The flags change only through the calls that say why.
class CEngineContext {
public:
    CEngineContext(CRegistryStore& store, CVSPLog& programLog, CUserNotifier& notifier);

    CVSPDataList& Table() { return m_table; }
    CPortListModel& Rows() { return m_rows; }
    CRegistryStore& Store() { return m_store; }
    CVSPLog& ProgramLog() { return m_programLog; }
    // Tells the user; what it shows of the running job's progress is kept (Progress).
    CUserNotifier& Notifier() { return m_progress; }
    CJobProgress& Progress() { return m_progress; }
    // The one writer of the ports' link states.
    CLinkStateKeeper& LinkStates() { return m_linkStates; }

    // The registered port of an id; nullptr for ids outside the port id range or not registered.
    CVSPDataEx* Find(int vspId) const;
    CVSPDataEx* FindByPortName(const std::string& name) const;
    // The port of a row in display order, nullptr when the row's id names none.
    CVSPDataEx* AtRow(int row) const;

    // Draws the port's row from its current state, now or, while the link states are held, once the
    // hold ends: its shown status, its row and the modem lines its application reads from its link.
    void UpdateRow(CVSPDataEx& port);
    // Draws it now; only the link state keeper calls this.
    void DrawRow(CVSPDataEx& port);

    // A deletion of several ports, the exit, a restore or a script import runs: single-port reactions
    // (bypass forwarding, refreshing the setup pages, failure notices) wait until it has ended.
    bool BatchRunning() const { return m_batchRunning; }
    void BeginBatch() { m_batchRunning = true; }
    void EndBatch() { m_batchRunning = false; }

    // A restore or script import hands over to its next stage when the deletion it started ends; the
    // batch goes on meanwhile.
    void AwaitRestoreAfterDeletion() { m_restorePending = true; }
    // True once, when a deletion ends that a restore or script import waits for.
    bool TakeRestoreHandOver();

private:
    bool m_batchRunning = false;
    bool m_restorePending = false;

    CRegistryStore& m_store;
    CVSPLog& m_programLog;
    CJobProgress m_progress;
    CVSPDataList m_table;
    CPortListModel m_rows;
    CLinkStateKeeper m_linkStates{*this};
};
