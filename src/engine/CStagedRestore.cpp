// SPDX-License-Identifier: GPL-3.0-or-later
#include "CStagedRestore.h"

#include "CEngineContext.h"
#include "CRegistryStore.h"
#include "CUserNotifier.h"
#include "CVSPLog.h"
#include "UserMessage.h"

#include <chrono>
#include <thread>

namespace {

// A restore that replaced the ports looks this often whether the system let go of the deleted devices,
// for at most the limit (a device someone else made meanwhile would hold it forever), then rests the
// pause before making the new ports.
constexpr auto DeviceSettlePoll = std::chrono::milliseconds(10);
// With the 10 ms poll, the wait asks `devicesSettled` at most about a thousand times before it
// goes on regardless.
constexpr auto DeviceSettleLimit = std::chrono::seconds(10);
constexpr auto DeviceSettlePause = std::chrono::milliseconds(2000);

} // namespace

CStagedRestore::CStagedRestore(CEngineContext& context, CJobHost& host) : m_context(context), m_host(host) {}

// The store gets plain pointers to the staged records. They are taken and used in ReplacePorts
// before the vector is moved into m_staged.
void CStagedRestore::Stage(StagedPorts staged, const std::vector<std::string>& replaced,
                           std::function<bool()> devicesSettled) {
    std::vector<const CVSPDataBasic*> saved;
    for (const auto& port : staged)
        saved.push_back(port.get());
    // ReplacePorts' result is kept here for StoreHoldsRestore to report.
    m_storeHoldsRestore = m_context.Store().ReplacePorts(replaced, saved);
    m_staged = std::move(staged);
    m_devicesSettled = std::move(devicesSettled);
    m_context.BeginBatch();
}

void CStagedRestore::WaitForDevicesToSettle() {
    const auto deadline = std::chrono::steady_clock::now() + DeviceSettleLimit;
    // The wait ends when `devicesSettled` answers yes, when no function was given, or at the
    // deadline. The pause follows in every case.
    while (m_devicesSettled && !m_devicesSettled() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(DeviceSettlePoll);
    std::this_thread::sleep_for(DeviceSettlePause);
    m_host.StartRestoreCreation();
}

void CStagedRestore::ShowCreation() {
    CUserNotifier& notifier = m_context.Notifier();
    notifier.ShowProgressPanel(MessageId::CreatingPort, static_cast<int>(m_staged.size()));
    notifier.ShowMessageDialog(MessageId::CreatingPort);
}

void CStagedRestore::RunCreation() {
    for (const std::unique_ptr<CVSPDataBasic>& staged : m_staged) {
        // An id below zero fails the job: the port's name is logged and no further staged port is
        // made. FinishRestore still runs after the loop.
        const int vspId = m_context.Table().AllocateId();
        if (vspId < 0) {
            m_context.ProgramLog().WriteSystemText("[Error] Invalid VSP ID. %s\r\n",
                                                   staged->PortName.c_str());
            m_host.MarkJobFailed();
            break;
        }
        // The record gets its id, the staged configuration and its open logs before its device is
        // made. After that, ownership passes to the host.
        std::unique_ptr<CVSPDataEx> port = m_host.NewRecord();
        port->VspId = vspId;
        port->CopyConfiguration(*staged);
        port->OpenConfiguredLogs();
        m_host.CreateDevice(*port);
        m_host.AddRestoredPort(std::move(port));
    }
    m_host.FinishRestore();
}

// Afterwards StoreHoldsRestore reads false and no settle check is kept for a later
// WaitForDevicesToSettle.
void CStagedRestore::Clear() {
    m_staged.clear();
    m_devicesSettled = nullptr;
    m_storeHoldsRestore = false;
}
