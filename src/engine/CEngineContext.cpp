// SPDX-License-Identifier: GPL-3.0-or-later
#include "CEngineContext.h"

#include "CVSPDataEx.h"
#include "LinkLines.h"
#include "PortRowText.h"

#include <utility>

CEngineContext::CEngineContext(CRegistryStore& store, CVSPLog& programLog, CUserNotifier& notifier)
    : m_store(store), m_programLog(programLog), m_progress(notifier) {}

// std::exchange hands back the old flag and clears it, so one AwaitRestoreAfterDeletion is
// reported only once: two calls in a row give true, then false.
bool CEngineContext::TakeRestoreHandOver() {
    return std::exchange(m_restorePending, false);
}

CVSPDataEx* CEngineContext::Find(int vspId) const {
    // Ids outside the range return nullptr without asking the table.
    if (vspId < FirstVspId || vspId > LastVspId)
        return nullptr;
    // Every record the engine registers is a runtime record.
    return static_cast<CVSPDataEx*>(m_table.Lookup(vspId));
}

CVSPDataEx* CEngineContext::FindByPortName(const std::string& name) const {
    return static_cast<CVSPDataEx*>(m_table.FindByPortName(name));
}

CVSPDataEx* CEngineContext::AtRow(int row) const {
    // A row whose id is out of range or unregistered gives nullptr through Find.
    return Find(m_rows.VspIdAt(row));
}

void CEngineContext::UpdateRow(CVSPDataEx& port) {
    m_linkStates.Show(port);
}

void CEngineContext::DrawRow(CVSPDataEx& port) {
    port.SetShownStatus(PortStatusOf(port, port.Runtime(), port.Side()));
    m_rows.SetRowView(port.VspId, MakePortRowView(port));
    FollowLinkWithLines(port);
}
