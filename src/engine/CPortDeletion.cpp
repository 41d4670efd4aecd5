// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortDeletion.h"

#include "CEngineContext.h"
#include "CRegistryStore.h"
#include "CStagedRestore.h"
#include "CUserNotifier.h"
#include "PortDevice.h"
#include "UserMessage.h"

#include <chrono>
#include <thread>

namespace {

// How long the deletion worker rests when every row left waits for a connect attempt to end.
constexpr auto WaitingRowPause = std::chrono::milliseconds(50);

} // namespace

CPortDeletion::CPortDeletion(CEngineContext& context, CJobHost& host, const CStagedRestore& restore)
    : m_context(context), m_host(host), m_restore(restore) {}

void CPortDeletion::Start(std::set<int> vspIds, const char* jobName) {
    m_context.Notifier().ShowProgressPanel(MessageId::DeletingPort, static_cast<int>(vspIds.size()));
    m_context.Notifier().ShowMessageDialog(MessageId::DeletingPort);
    m_context.BeginBatch();
    m_deleting = std::move(vspIds);
    m_host.StartJob(jobName, [this] { RunDeletion(); });
}

void CPortDeletion::StartExit() {
    m_context.Notifier().ShowProgressPanel(MessageId::ClosingProgram, m_context.Rows().RowCount());
    m_context.Notifier().ShowMessageDialog(MessageId::ClosingProgram);
    m_context.BeginBatch();
    m_host.StartJob("exit", [this] { RunExit(); });
}

CPortDeletion::Step CPortDeletion::NextStep(int row, int& vspId, std::string& portName) {
    CPortListModel& rows = m_context.Rows();
    if (row >= rows.RowCount())
        return Step::EndOfRows;
    const int rowId = rows.VspIdAt(row);
    if (!m_deleting.contains(rowId))
        return Step::Unchecked;
    CVSPDataEx* port = m_context.AtRow(row);
    // A connect under way is waited for; a lookup is given up with the port.
    if (port && port->SockState() == VSP_SOCKET_CONNECTING && !port->IsLookingUpPeer())
        return Step::Waiting;
    if (!port || port->IsOpened()) {
        // A port an application holds stays listed, no longer ticked.
        m_deleting.erase(rowId);
        rows.SetChecked(row, false);
        return Step::Skipped;
    }
    if (port->Bypass)
        m_host.ClearBypassPair(*port);
    vspId = port->VspId;
    portName = port->PortName;
    return Step::Delete;
}

void CPortDeletion::RunDeletion() {
    int checkedCount = 0;
    m_host.RunOnGuiThread([&] { checkedCount = static_cast<int>(m_deleting.size()); });
    int settled = 0;
    while (settled < checkedCount) {
        bool waited = false;
        bool restart = false;
        for (int row = 0; settled < checkedCount; ++row) {
            int vspId = 0;
            std::string portName;
            Step step = Step::EndOfRows;
            m_host.RunOnGuiThread([&] { step = NextStep(row, vspId, portName); });
            if (step == Step::EndOfRows)
                break;
            if (step == Step::Waiting) {
                m_host.ShowNotice(MessageId::WaitingForConnectionEnd);
                waited = true;
            } else if (step == Step::Skipped) {
                ++settled;
            } else if (step == Step::Delete) {
                DeleteDevice(vspId, portName, true);
                ++settled;
                restart = true;
                break;
            }
        }
        if (!waited && !restart)
            break; // no checked row is left to visit
        if (waited && !restart)
            std::this_thread::sleep_for(WaitingRowPause);
    }
    m_host.FinishDeletion();
}

void CPortDeletion::DeleteDevice(int vspId, const std::string& portName, bool forgetInStore) {
    CVSPDataEx* port = nullptr;
    m_host.RunOnGuiThread([&] { port = m_context.Find(vspId); });
    // The record lives until the GUI thread forgets the port below.
    if (PortDevice* device = port ? port->Device() : nullptr)
        port->PortLog().WriteSystemText("m_vsp_ax.Delete [%d]\r\n", device->Delete() ? 1 : 0);
    m_host.ForgetPort(vspId);
    if (forgetInStore && !m_restore.StoreHoldsRestore())
        m_context.Store().DeletePortKey(portName);
}

void CPortDeletion::RunExit() {
    for (;;) {
        int vspId = 0;
        bool rowsLeft = false;
        m_host.RunOnGuiThread([&] {
            rowsLeft = m_context.Rows().RowCount() > 0;
            if (!rowsLeft)
                return;
            // From the last row: each removal then moves no other row.
            vspId = m_context.Rows().VspIdAt(m_context.Rows().RowCount() - 1);
            CVSPDataEx* port = m_context.Find(vspId);
            if (!port) {
                m_context.Rows().RemoveRowOf(vspId);
                vspId = 0;
            } else if (port->SockState() == VSP_SOCKET_CONNECTING) {
                // A pending connect would hold the exit for as long as the system tries to connect.
                m_context.LinkStates().TakeLinkDown(*port, CVSPDataEx::LinksToClose::Selected,
                                                    CLinkStateKeeper::Row::Going);
            }
        });
        if (!rowsLeft)
            break;
        if (vspId != 0)
            DeleteDevice(vspId, {}, false);
    }
    m_host.FinishExit();
}
