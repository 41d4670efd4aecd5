// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortEngine.h"

#include "BypassPairs.h"
#include "CPortLink.h"
#include "CRegistryStore.h"
#include "CUserNotifier.h"
#include "CVSPDataEx.h"
#include "CVSPLog.h"
#include "PortFields.h"
#include "UserMessage.h"

#include <QCoreApplication>
#include <QThread>

#include <set>

namespace {

// How long the engine's end waits for the worker's next message at a time.
constexpr int WorkerMessageWaitMs = 10;

// The returned lookup holds the context by reference, so it may only be called while that context
// lives; the bypass_pairs calls below use it within their own call.
bypass_pairs::FindPort NamesIn(const CEngineContext& context) {
    return [&context](const std::string& name) -> CVSPDataBasic* { return context.FindByPortName(name); };
}

// The partners a change of pairs let go (all the changed records but the two it was about) forward no more;
// they are stored (unless the store holds a restore's ports) and their rows shown again.
void ForgetReleasedPartners(CEngineContext& context, bool store, const std::vector<CVSPDataBasic*>& changed,
                            const CVSPDataBasic& first, const CVSPDataBasic& second) {
    // For a release both first and second are the same port, so only the other changed records are
    // let go here; the caller sets the peers of first and second itself.
    for (CVSPDataBasic* record : changed) {
        if (record == &first || record == &second)
            continue;
        CVSPDataEx* partner = context.Find(record->VspId);
        partner->SetBypassPeer(nullptr);
        if (store)
            context.Store().SavePort(*partner);
        context.UpdateRow(*partner);
    }
}

} // namespace

// The directory is moved into the factory, so every device it makes later is given the same
// directory along with its id and event receiver.
CPortEngine::DeviceFactory CPortEngine::PtyPorts(std::string portDirectory) {
    return [portDirectory = std::move(portDirectory)](int portId, PortDeviceEvents& events) {
        return MakePtyPort(portId, events, portDirectory);
    };
}

// The supervision timer is single-shot and restarted only after each pass ends
// (OnSupervisionTimer), so passes never overlap and each period counts from the end of the
// previous pass.
CPortEngine::CPortEngine(CRegistryStore& store, CVSPLog& programLog, CUserNotifier& notifier,
                         DeviceFactory makeDevice, QObject* parent)
    : QObject(parent), m_context(store, programLog, notifier), m_makeDevice(std::move(makeDevice)) {
    m_supervisionTimer.setSingleShot(true);
    m_supervisionTimer.setInterval(SupervisionPeriodMs);
    connect(&m_supervisionTimer, &QTimer::timeout, this, &CPortEngine::OnSupervisionTimer);
}

// m_job is cleared only by a step that runs on this thread (EndJob, or RunJob's end), so the
// events processed here are also what lets this loop end.
CPortEngine::~CPortEngine() {
    // A worker may be waiting for the GUI thread; serve it until its job has ended.
    while (m_job.IsSet())
        QCoreApplication::processEvents(QEventLoop::AllEvents, WorkerMessageWaitMs);
}

// The timer is started before the ports are loaded, so supervision passes begin while the load job
// may still be running.
void CPortEngine::Start() {
    m_supervisionTimer.start();
    LoadStoredPorts();
}

// A count of zero or less starts no job, so LoadFinished is not emitted in that case; only the
// progress panel is hidden.
void CPortEngine::LoadStoredPorts() {
    const int stored = m_context.Store().CountPortKeys();
    if (stored <= 0) {
        m_context.Notifier().HideProgressPanel();
        return;
    }
    // The panel's range is the stored count; each AddLoadedPort advances it by one.
    m_context.Notifier().ShowProgressPanel(MessageId::CreatingPort, stored);
    LoadAllPorts();
}

// Runs only when the store is locked, no job is set and the reopen succeeds; the job check matters
// because StartJob itself does not refuse to start over a running job.
void CPortEngine::RetryLockedStore() {
    CRegistryStore& store = m_context.Store();
    if (!store.IsLocked() || m_job.IsSet() || !store.RetryOpen())
        return;
    m_context.Notifier().ShowNotice(MessageId::StoreFreeAgain);
    LoadStoredPorts();
}

// The store retry comes first, so a load it starts is already running when the supervisor and the
// pump take their turn.
void CPortEngine::SupervisionPass() {
    RetryLockedStore();
    m_supervisor.SupervisionTick();
    m_pump.RequestPass();
}

// Restarting here, after the pass, keeps the single-shot timer going for as long as the engine
// lives.
void CPortEngine::OnSupervisionTimer() {
    SupervisionPass();
    m_supervisionTimer.start();
}

// --- hand-off between the worker and the GUI thread ---

void CPortEngine::RunOnGuiThread(const std::function<void()>& step) {
    // Called on the GUI thread the step runs at once; a blocking queued call to this object's own
    // thread would wait for itself. Off it, the caller waits until the step has run, which is why
    // steps may capture locals by reference.
    if (QThread::currentThread() == thread())
        step();
    else
        QMetaObject::invokeMethod(this, step, Qt::BlockingQueuedConnection);
}

// The queued step runs only after the current event has returned, by which time the worker blocked
// in RunOnGuiThread has been released.
void CPortEngine::AfterJobEnded(std::function<void()> step) {
    // The worker still waits for the message being handled; a listener that starts the next job at once
    // would wait for that worker in turn.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

// The message is captured by reference; this is safe because the worker stays blocked until the
// dialog call has returned.
void CPortEngine::ShowNotice(const UserMessage& message) {
    RunOnGuiThread([&] { m_context.Notifier().ShowMessageDialog(message); });
}

// One progress step per forgotten port, matching the range Start set from the number of ids.
void CPortEngine::ForgetPort(int vspId) {
    RunOnGuiThread([&] {
        DeletePortRecord(vspId);
        m_context.Notifier().AdvanceProgress();
    });
}

// When a restore waits on this deletion, the job and its batch are kept and the wait stage is
// started with m_job.Start rather than StartJob, so no JobStarted or JobEnded is emitted between
// the two stages; FinishRestore ends them under the name "restore".
void CPortEngine::FinishDeletion() {
    RunOnGuiThread([this] {
        m_deletion.Clear();
        m_context.Notifier().HideProgressPanel();
        if (m_context.TakeRestoreHandOver()) {
            // The job stays set: the restore goes on with its next stage.
            AfterJobEnded([this] { m_job.Start([this] { m_restore.WaitForDevicesToSettle(); }); });
            return;
        }
        FinishJob(JobBatch::Ends);
        AfterJobEnded([this] { emit DeletionFinished(); });
    });
}

// JobBatch::None leaves the batch that StartExit began running; only the job is ended before
// ExitFinished is queued.
void CPortEngine::FinishExit() {
    RunOnGuiThread([this] {
        FinishJob(JobBatch::None);
        AfterJobEnded([this] { emit ExitFinished(); });
    });
}

// The creation stage is started with m_job.Start, not StartJob, so it runs under the same job name
// and no JobStarted is emitted for it.
void CPortEngine::StartRestoreCreation() {
    RunOnGuiThread([this] {
        m_restore.ShowCreation();
        // Started from the event loop: the wait job still waits for this step to end.
        AfterJobEnded([this] { m_job.Start([this] { m_restore.RunCreation(); }); });
    });
}

// The reference is taken before the move, because the unique_ptr is empty afterwards; the table
// then owns the record. While the store holds a restore's ports the store is left alone.
void CPortEngine::AddRestoredPort(std::unique_ptr<CVSPDataEx> port) {
    RunOnGuiThread([&] {
        CVSPDataEx& added = *port;
        RegisterPort(std::move(port));
        if (!m_restore.StoreHoldsRestore())
            m_context.Store().SavePort(added);
        m_context.Notifier().AdvanceProgress();
    });
}

// Pairs are joined only after every restored port is registered, since each partner is found by
// name among the listed ports; the batch and the job end first, and the signals are queued until
// the worker has been released.
void CPortEngine::FinishRestore() {
    RunOnGuiThread([this] {
        FinishJob(JobBatch::Ends);
        m_restore.Clear();
        m_context.Rows().SortByPortName();
        JoinStoredBypassPairs();
        AfterJobEnded([this] {
            emit SetupPagesRefresh();
            emit RestoreFinished();
        });
    });
}

// Loaded ports come from the store, so unlike AddRestoredPort nothing is saved back.
void CPortEngine::AddLoadedPort(std::unique_ptr<CVSPDataEx> port) {
    RunOnGuiThread([&] {
        RegisterPort(std::move(port));
        m_context.Notifier().AdvanceProgress();
    });
}

// Pairs are joined after the whole load, once both partners of every pair are listed.
void CPortEngine::FinishLoad() {
    RunOnGuiThread([this] {
        FinishJob(JobBatch::Ends);
        JoinStoredBypassPairs();
        AfterJobEnded([this] { emit LoadFinished(); });
    });
}

// The id is read before the move empties port. JobBatch::None matches CreatePort, which starts no
// batch.
void CPortEngine::FinishCreation(std::unique_ptr<CVSPDataEx> port) {
    RunOnGuiThread([&] {
        const int vspId = port->VspId;
        RegisterPort(std::move(port));
        m_context.Notifier().AdvanceProgress();
        FinishJob(JobBatch::None);
        m_context.Rows().SortByPortName();
        AfterJobEnded([this, vspId] {
            emit SetupPagesRefresh();
            emit PortCreated(vspId);
        });
    });
}

// --- bringing ports into being ---

void CPortEngine::JoinStoredBypassPairs() {
    // Every peer is cleared before any is set, so a pair that no longer checks out keeps no link
    // from an earlier join. Example: A names B but B names C, so A stays unjoined ("does not name
    // this port back"), and B joins C only if C names B.
    for (CVSPDataBasic* record : m_context.Table().Records()) {
        CVSPDataEx* port = m_context.Find(record->VspId);
        port->SetBypassPeer(nullptr);
        if (!port->Bypass)
            continue;
        // The store may have been edited by hand: a port naming itself would send its peer's bytes straight
        // back, and a one-sided name would pull a port of another pair into this one.
        CVSPDataEx* partner = m_context.FindByPortName(port->BypassPortName);
        // why stays null only when the partner is listed, is not the port itself and names this
        // port back; any other case logs the reason and skips the port.
        const char* why = nullptr;
        if (!partner)
            why = "is not a listed port";
        else if (partner == port)
            why = "is the port itself";
        else if (!partner->Bypass || m_context.FindByPortName(partner->BypassPortName) != port)
            why = "does not name this port back";
        if (why) {
            m_context.ProgramLog().WriteSystemText(
                "[%s] The bypass partner \"%s\" %s: the pair is not joined.\r\n", port->PortName.c_str(),
                port->BypassPortName.c_str(), why);
            continue;
        }
        port->SetBypassPeer(partner);
    }
}

// Called from the worker; the record is handed back to it once the GUI step has returned.
std::unique_ptr<CVSPDataEx> CPortEngine::NewRecord() {
    // Built on the GUI thread, where its links will live.
    std::unique_ptr<CVSPDataEx> record;
    RunOnGuiThread([&] { record = std::make_unique<CVSPDataEx>(m_context.ProgramLog()); });
    return record;
}

// The name is kept for JobEnded and the failure flag is reset for the new job; whether a job is
// already set is checked by the callers, not here.
void CPortEngine::StartJob(const char* name, std::function<void()> job) {
    m_jobName = QString::fromLatin1(name);
    m_jobFailed = false;
    m_job.Start(std::move(job));
    emit JobStarted(m_jobName);
}

// The outcome is Failed if any step of the job set m_jobFailed, such as a failed device or a
// negative id.
void CPortEngine::EndJob() {
    m_job.Clear();
    emit JobEnded(m_jobName, m_jobFailed ? JobOutcome::Failed : JobOutcome::Done);
}

// Hides both the progress panel and the dialog before ending the job; the engine batch ends only
// for JobBatch::Ends.
void CPortEngine::FinishJob(JobBatch batch) {
    m_context.Notifier().HideProgressPanel();
    m_context.Notifier().HideMessageDialog();
    EndJob();
    if (batch == JobBatch::Ends)
        m_context.EndBatch();
}

// Each stored key gets a fresh id, a record read on the worker, a device, and a GUI-thread
// registration. A negative id stops the loop and marks the job failed; ports loaded up to then
// stay, and FinishLoad still runs.
void CPortEngine::LoadAllPorts() {
    StartJob("load", [this] {
        CRegistryStore& store = m_context.Store();
        for (const std::string& keyName : store.PortKeyNames()) {
            const int vspId = m_context.Table().AllocateId();
            if (vspId < 0) {
                m_context.ProgramLog().WriteSystemText("[Error] Invalid VSP ID. %s\r\n", keyName.c_str());
                m_jobFailed = true;
                break;
            }
            std::unique_ptr<CVSPDataEx> port = NewRecord();
            port->VspId = vspId;
            store.ReadPort(keyName, *port);
            port->OpenConfiguredLogs();
            CreateDevice(*port);
            AddLoadedPort(std::move(port));
        }
        // Read here, off the event loop, the names are then at hand for the first request for a free one.
        store.StoredPortNames();
        RunOnGuiThread([this] { m_context.Rows().SortByPortName(); });
        FinishLoad();
    });
}

// Binding runs on the calling thread, the worker during a load or create job; it is skipped when
// the factory gave no device.
void CPortEngine::CreateDevice(CVSPDataEx& port) {
    // The device is made on the GUI thread, where its events are raised; the program log tells it.
    RunOnGuiThread([&] { MakeDevice(port); });
    if (port.HasDevice())
        BindDevice(port);
}

// The factory gets the router as the receiver of device events. When it returns no device the job
// is marked failed and the port is left without one, so binding is skipped.
void CPortEngine::MakeDevice(CVSPDataEx& port) {
    CVSPLog& log = m_context.ProgramLog();
    log.WriteSystemText("VSAX_%d\r\n", port.VspId);
    log.WriteSystemText("make_vsp_control start.\r\n");
    port.SetDevice(m_makeDevice(port.VspId, m_router));
    if (!port.HasDevice()) {
        log.WriteSystemText("make_vsp_control fail.\r\n");
        m_jobFailed = true;
    }
}

// Create is tried first and Attach only if it fails. Whenever the device holds the port afterwards
// the state becomes VSP_CLOSED, replacing what the attach branch set, and the strict baud rate is
// applied.
void CPortEngine::BindDevice(CVSPDataEx& port) {
    PortDevice& device = *port.Device();
    CVSPLog& log = port.PortLog();
    log.WriteSystemText("Creating a VSP port.\r\n");
    if (device.Create(port.PortName)) {
        log.WriteSystemText("A port has created.\r\n");
    } else if (!device.Attach(port.PortName)) {
        log.WriteSystemText("Attach has failed.\r\n");
        port.SetVspState(VSP_ATTACH_FAILED);
    } else {
        log.WriteSystemText("A VSP port has attached.\r\n");
        port.SetVspState(device.IsOpened() ? VSP_OPENED : VSP_CLOSED);
    }
    if (device.HoldsPort()) {
        log.WriteSystemText("A VSP port is created.\r\n");
        port.SetVspState(VSP_CLOSED);
        ApplyStrictBaudrate(port);
    }
}

// Usable from the worker or the GUI thread: the error is shown through RunOnGuiThread either way.
void CPortEngine::ApplyStrictBaudrate(CVSPDataEx& port) {
    if (!CSerialEventRouter::ApplyStrictBaudrate(port))
        RunOnGuiThread([this] { m_context.Notifier().ShowError(MessageId::StrictBaudRateFailed); });
}

// The reference is taken before the table takes ownership. The row is appended before the state is
// set, so the UpdateRow at the end has a row to show, and the pump is asked for a pass for this id
// alone.
void CPortEngine::RegisterPort(std::unique_ptr<CVSPDataEx> port) {
    CVSPDataEx& record = *port;
    m_context.Table().Register(std::move(port));
    m_context.Rows().AppendRow(record.VspId, QString::fromStdString(record.PortName),
                               QString::fromStdString(record.PortComments), record.Bypass);
    record.SetMessageSinks(&m_supervisor, &m_pump);
    RecoverMissedOpen(record);
    // A disabled port is there for its application, with its link stopped until it is started.
    if (record.AutoStart)
        ApplyPort(record, ApplyKind::Start);
    else
        record.SetVspState(VSP_STOP);
    m_context.UpdateRow(record);
    m_pump.RequestPass(record.VspId);
}

// Only a port still in VSP_CLOSED whose device reports it opened is taken as a missed open.
void CPortEngine::RecoverMissedOpen(CVSPDataEx& port) {
    // An application may open the port between its creation on the worker and its registration here;
    // the open event then found no port. Without the open state every byte for it would be dropped.
    if (port.VspState() == VSP_CLOSED && port.IsOpened())
        m_router.FollowMissedOpen(port);
}

// Create binds the device and starts the link, Start only starts it, and Modify goes on below to
// close and reopen the link as its state requires.
void CPortEngine::ApplyPort(CVSPDataEx& port, ApplyKind kind) {
    // A link closed and opened again shows only where it ended.
    CLinkStateKeeper::Hold rows(m_context.LinkStates());
    switch (kind) {
    case ApplyKind::Create:
        if (port.HasDevice())
            BindDevice(port);
        if (port.LinkMayStart())
            port.StartLink();
        return;
    case ApplyKind::Start:
        if (port.LinkMayStart())
            port.StartLink();
        return;
    case ApplyKind::Modify:
        break;
    }
    port.PortLog().WriteSystemText("Try to modify a VSP.\r\n");
    if (port.HoldsPort())
        ApplyStrictBaudrate(port);
    // The branches below follow the socket state at entry: a stopped or unconnected port is
    // restarted at once, a connect without a lookup waits behind the close notice, and a live or
    // erroring link (or any server or UDP port) is taken down and started again.
    const int sock = port.SockState();
    if (port.VspState() == VSP_STOP || sock == VSP_SOCKET_NOT_CONNECTED) {
        if (sock == VSP_SOCKET_CONNECTING) {
            // Stopped while a connect was pending: that attempt is given up here, so the notice that waits
            // for it ends now; its late report would otherwise be taken for the new link's.
            m_context.LinkStates().TakeLinkDown(port);
            m_supervisor.EndCloseNotice(port);
        }
        if (port.LinkMayStart()) {
            if (!port.SSLUse)
                port.Trace().Text("The port's TCP will be opened.");
            port.StartLink();
        }
        m_context.UpdateRow(port);
    } else if (sock == VSP_SOCKET_CONNECTING && !port.IsLookingUpPeer()) {
        m_supervisor.ShowCloseNotice(port);
    } else if (sock == VSP_SOCKET_CONNECTED || sock == VSP_SOCKET_ERROR || sock == VSP_SOCKET_LISTENING ||
               sock == VSP_SOCKET_UDP_OPEN || sock == VSP_SOCKET_SSL_HANDSHAKE ||
               sock == VSP_SOCKET_CONNECTING || port.VspMode == PortMode::TcpServer ||
               port.VspMode == PortMode::Udp) {
        port.PortLog().WriteSystemText("[TCP] Try to close.\r\n");
        m_context.LinkStates().TakeLinkDown(port, CVSPDataEx::LinksToClose::Both);
        if (port.LinkMayStart())
            port.StartLink();
    }
    // A stopped port is given a state from its device. Example: not opened but holding the port
    // gives VSP_CLOSED; holding nothing gives VSP_ATTACH_FAILED.
    if (port.VspState() == VSP_STOP) {
        if (port.IsOpened())
            port.SetVspState(VSP_OPENED);
        else
            port.SetVspState(port.HoldsPort() ? VSP_CLOSED : VSP_ATTACH_FAILED);
        m_context.UpdateRow(port);
    }
    m_pump.RequestPass(port.VspId);
}

// A negative id means none is free; the caller then refuses with NoFreeId.
std::unique_ptr<CVSPDataEx> CPortEngine::NewPortWithId() {
    const int vspId = m_context.Table().AllocateId();
    if (vspId < 0)
        return nullptr;
    auto record = std::make_unique<CVSPDataEx>(m_context.ProgramLog());
    record->VspId = vspId;
    return record;
}

// Checks run in order: a running job, the rules, then the name. The port is saved before the job,
// and the result carries its name and id while the device is still being made. The record goes
// into the job as a raw pointer because std::function needs a copyable callable, and the worker
// wraps it again at once.
CommandResult CPortEngine::CreatePort(const CVSPDataBasic& page) {
    if (m_job.IsSet())
        return CommandResult::Refused(CommandRefusal::JobInProgress, MessageId::JobInProgress);
    if (CommandResult valid = ValidatePort(page); !valid)
        return valid;
    if (CommandResult named = ValidateNewName(page.PortName); !named)
        return named;
    std::unique_ptr<CVSPDataEx> record = NewPortWithId();
    if (!record)
        return CommandResult::Refused(CommandRefusal::NoFreeId, MessageId::InvalidVspId);
    record->CopyConfiguration(page);
    m_context.Store().SavePort(*record);
    CommandResult made;
    made.name = record->PortName;
    made.vspId = record->VspId;
    CUserNotifier& notifier = m_context.Notifier();
    notifier.ShowProgressPanel(MessageId::CreatingPort, 1);
    notifier.ShowMessageDialog(MessageId::CreatingPort);
    StartJob("create", [this, raw = record.release()] {
        std::unique_ptr<CVSPDataEx> port(raw);
        port->OpenConfiguredLogs();
        CreateDevice(*port);
        FinishCreation(std::move(port));
    });
    return made;
}

// Runs entirely on the calling thread without a job. A fill that returns false, or a settings or
// name refusal, gives the id back; a failed fill is refused with an empty message.
CommandResult CPortEngine::CreateRequestedPort(const std::function<bool(CVSPDataBasic&)>& fill) {
    if (m_job.IsSet())
        return CommandResult::Refused(CommandRefusal::JobInProgress, MessageId::JobInProgress);
    std::unique_ptr<CVSPDataEx> record = NewPortWithId();
    if (!record)
        return CommandResult::Refused(CommandRefusal::NoFreeId, MessageId::InvalidVspId);
    const int vspId = record->VspId;
    if (!fill(*record)) {
        m_context.Table().ReleaseId(vspId);
        return CommandResult::Refused(CommandRefusal::Failed, {});
    }
    CommandResult valid = ValidatePort(*record);
    if (valid)
        valid = ValidateNewName(record->PortName);
    if (!valid) {
        m_context.Table().ReleaseId(vspId);
        return valid;
    }
    m_context.Store().SavePort(*record);
    record->OpenConfiguredLogs();
    MakeDevice(*record);
    if (record->HasDevice())
        BindDevice(*record);
    CommandResult made;
    made.name = record->PortName;
    made.vspId = vspId;
    RegisterPort(std::move(record));
    m_context.Rows().SortByPortName();
    emit SetupPagesRefresh();
    emit PortCreated(vspId);
    return made;
}

// A missing port is refused before the job check, so during a job it is reported as missing rather
// than as busy.
CommandResult CPortEngine::ModifyPort(int vspId, const CVSPDataBasic& page) {
    CVSPDataEx* port = m_context.Find(vspId);
    if (!port)
        return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::SelectPort);
    if (m_job.IsSet())
        return CommandResult::Refused(CommandRefusal::JobInProgress, MessageId::JobInProgress,
                                      port->PortName);
    if (CommandResult valid = ValidatePort(page); !valid)
        return valid;
    // Switching the port off stops it; a disabled port that is stopped stays so whatever changes.
    if (!page.AutoStart && (port->AutoStart || port->VspState() == VSP_STOP)) {
        port->CopyConfiguration(page);
        m_context.Store().SavePort(*port);
        if (port->VspState() != VSP_STOP)
            StopPort(vspId);
        m_context.UpdateRow(*port);
        emit PortSettingsChanged(vspId);
        return CommandResult::Done();
    }
    // Only a link that is up is kept; a stopped port or one still connecting goes through the whole
    // modification, which starts it again and ends what waits on it.
    const int sock = port->SockState();
    // A handshake still in progress counts as up, while a connect under way does not.
    const bool linkUp = sock == VSP_SOCKET_CONNECTED || sock == VSP_SOCKET_LISTENING ||
                        sock == VSP_SOCKET_UDP_OPEN || sock == VSP_SOCKET_SSL_HANDSHAKE;
    const bool restart =
        port_fields::RestartsLink(port->Settings(), page) || port->VspState() == VSP_STOP || !linkUp;
    // The new settings are copied and saved only after restart has been decided, because
    // RestartsLink compares the old settings with the page.
    port->CopyConfiguration(page);
    m_context.Store().SavePort(*port);
    if (restart)
        ApplyPort(*port, ApplyKind::Modify);
    else if (port->HoldsPort())
        // A comment, log or emulation change leaves the link and whoever it carries as they are.
        ApplyStrictBaudrate(*port);
    m_context.UpdateRow(*port);
    emit PortSettingsChanged(vspId);
    return CommandResult::Done();
}

// Checked against the listed ports in row order, the same list that ValidateNewName uses.
CommandResult CPortEngine::ValidatePort(const PortSettings& scratch) {
    return CheckRules(scratch, ListedPorts());
}

// Static, so a window's control can check settings against its own list without an engine; the
// first broken rule becomes a RuleBroken refusal that names the port.
CommandResult CPortEngine::CheckRules(const PortSettings& scratch, const port_rules::ListedPorts& listed) {
    if (const auto failure = port_rules::FirstBrokenRule(scratch, listed))
        return CommandResult::Refused(CommandRefusal::RuleBroken, *failure, scratch.PortName);
    return CommandResult::Done();
}

// An empty refusal message means the name is accepted.
CommandResult CPortEngine::ValidateNewName(const std::string& name) {
    UserMessage refusal = port_rules::NewNameRefusal(name, ListedPorts());
    if (!refusal.Empty())
        return CommandResult::Refused(CommandRefusal::RuleBroken, std::move(refusal), name);
    return CommandResult::Done();
}

// The pointers refer to registered records in row order; rows without a record are left out, and
// the pointers stay valid only while those records stay registered.
port_rules::ListedPorts CPortEngine::ListedPorts() {
    port_rules::ListedPorts listed;
    for (int row = 0; row < m_context.Rows().RowCount(); ++row)
        if (const CVSPDataEx* port = m_context.AtRow(row))
            listed.push_back(port);
    return listed;
}

// The job is cleared on the GUI thread without EndJob, so no JobEnded is emitted there; done is
// handed a callback that emits it with whatever outcome done chooses. The name is captured by
// value because a job started later replaces m_jobName.
bool CPortEngine::RunJob(std::function<void()> work, std::function<void(const JobEnd&)> done) {
    if (m_job.IsSet())
        return false;
    StartJob("read", [this, work = std::move(work), done = std::move(done)] {
        work();
        RunOnGuiThread([this, &done] {
            m_job.Clear();
            AfterJobEnded([this, done, name = m_jobName] {
                done([this, name](JobOutcome outcome) { emit JobEnded(name, outcome); });
            });
        });
    });
    return true;
}

// --- the last stages of a restore or script import ---

bool CPortEngine::CreateStagedPorts(StagedPorts staged, bool replaceExisting,
                                    std::function<bool()> devicesSettled) {
    // The names to replace are collected before any deletion. With ports listed the deletion runs
    // first under the name "restore" and FinishDeletion hands over to the wait stage; with none
    // the creation job starts at once.
    if (m_job.IsSet())
        return false;
    std::vector<std::string> replaced;
    if (replaceExisting)
        for (const PortSettings* port : ListedPorts())
            replaced.push_back(port->PortName);
    m_restore.Stage(std::move(staged), replaced, std::move(devicesSettled));
    const CPortListModel& rows = m_context.Rows();
    if (replaceExisting && rows.RowCount() > 0) {
        m_context.AwaitRestoreAfterDeletion();
        m_deletion.Start({rows.VspIdsInOrder().begin(), rows.VspIdsInOrder().end()}, "restore");
        return true;
    }
    m_restore.ShowCreation();
    StartJob("restore", [this] { m_restore.RunCreation(); });
    return true;
}

// --- taking ports down ---

std::vector<std::string> CPortEngine::CheckedPortNames() {
    std::vector<std::string> names;
    const CPortListModel& rows = m_context.Rows();
    for (int row = 0; row < rows.RowCount(); ++row)
        if (const CVSPDataEx* port = rows.IsChecked(row) ? m_context.AtRow(row) : nullptr)
            names.push_back(port->PortName);
    return names;
}

std::vector<std::string> CPortEngine::ListedPortNames() {
    std::vector<std::string> names;
    for (int row = 0; row < m_context.Rows().RowCount(); ++row)
        if (const CVSPDataEx* port = m_context.AtRow(row))
            names.push_back(port->PortName);
    return names;
}

// Every name is checked before anything starts, so one unknown or held port refuses the whole
// request. Repeated names collapse into one id, and an empty list returns Done with no job.
CommandResult CPortEngine::DeletePorts(const std::vector<std::string>& names, HeldPorts held) {
    if (m_job.IsSet())
        return CommandResult::Refused(CommandRefusal::JobInProgress, MessageId::JobInProgress);
    std::set<int> vspIds;
    for (const std::string& name : names) {
        const CVSPDataEx* port = m_context.FindByPortName(name);
        if (!port)
            return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::NoSuchPort, name);
        if (held == HeldPorts::Refuse && port->IsOpened())
            return CommandResult::Refused(CommandRefusal::PortInUse, MessageId::PortInUse, name);
        vspIds.insert(port->VspId);
    }
    if (!vspIds.empty())
        m_deletion.Start(std::move(vspIds), "delete");
    return CommandResult::Done();
}

// Release reports the records the change touched; with the port passed as both ends, only its
// former partners are let go and stored.
void CPortEngine::ClearBypassPair(CVSPDataEx& port) {
    ForgetReleasedPartners(m_context, !m_restore.StoreHoldsRestore(),
                           bypass_pairs::Release(port, NamesIn(m_context)), port, port);
    port.SetBypassPeer(nullptr);
}

// Every peer pointer to the port is cleared before the record is unregistered and destroyed, so no
// port forwards into freed memory; the id is released only after the record is gone. During a
// batch the setup pages are refreshed later rather than once per port.
void CPortEngine::DeletePortRecord(int vspId) {
    CVSPDataEx* port = m_context.Find(vspId);
    if (!port)
        return;
    port->PortLog().WriteSystemText("Delete VSP\r\n");
    if (port->LogData)
        port->PortLog().CloseDataLog();
    m_context.LinkStates().TakeLinkDown(*port, CVSPDataEx::LinksToClose::Selected,
                                        CLinkStateKeeper::Row::Going);
    // No port left keeps forwarding into the one that goes.
    for (CVSPDataBasic* record : m_context.Table().Records()) {
        CVSPDataEx* other = m_context.Find(record->VspId);
        if (other->BypassPeer() == port)
            other->SetBypassPeer(nullptr);
    }
    std::unique_ptr<CVSPDataBasic> record = m_context.Table().Unregister(vspId);
    record.reset();
    m_context.Table().ReleaseId(vspId);
    m_context.Rows().RemoveRowOf(vspId);
    if (!m_context.BatchRunning())
        emit SetupPagesRefresh();
}

// With no rows no job starts and ExitFinished is emitted before this call returns.
CommandResult CPortEngine::DeleteAllAtExit() {
    if (m_job.IsSet())
        return CommandResult::Refused(CommandRefusal::JobInProgress, MessageId::JobInProgress);
    if (m_context.Rows().RowCount() == 0) {
        emit ExitFinished();
        return CommandResult::Done();
    }
    m_deletion.StartExit();
    return CommandResult::Done();
}

// --- start, stop and the managers' switches ---

CommandResult CPortEngine::StopPort(int vspId) {
    CVSPDataEx* port = m_context.Find(vspId);
    if (!port)
        return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::SelectPort);
    if (port->VspState() == VSP_STOP) {
        port->Trace().Text("The port is already in VSP_STOP state.");
        return CommandResult::Refused(CommandRefusal::AlreadyStopped, MessageId::AlreadyStopped,
                                      port->PortName);
    }
    // A peer still being looked up has no connect to wait for: the lookup is simply given up.
    if (port->SockState() != VSP_SOCKET_CONNECTING || port->IsLookingUpPeer()) {
        port->Trace().Text(port->SSLUse ? "The port's TCP(SSL) will be closed."
                                        : "The port's TCP will be closed.");
        // The row shows the port stopped with its link down, at once.
        port->SetVspState(VSP_STOP);
        m_context.LinkStates().TakeLinkDown(*port);
        m_context.UpdateRow(*port);
        return CommandResult::Done();
    }
    m_supervisor.ShowCloseNotice(*port);
    port->SetVspState(VSP_STOP);
    port->Trace().Text("The port's TCP is in else condition.");
    return CommandResult::Done();
}

// Only a stopped port whose link is closed or in error can start; the Modify path restarts the
// link and sets the state from the device.
CommandResult CPortEngine::StartPort(int vspId) {
    CVSPDataEx* port = m_context.Find(vspId);
    if (!port)
        return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::SelectPort);
    if (port->VspState() != VSP_STOP) {
        port->Trace().Text("The port is not in VSP_STOP state.");
        return CommandResult::Refused(CommandRefusal::AlreadyStarted, MessageId::AlreadyStarted,
                                      port->PortName);
    }
    if (port->SockState() == VSP_SOCKET_NOT_CONNECTED || port->SockState() == VSP_SOCKET_ERROR) {
        ApplyPort(*port, ApplyKind::Modify);
        return CommandResult::Done();
    }
    port->Trace().Text("The port's TCP is not in VSP_SOCKET_NOT_CONNECTED or VSP_SOCKET_ERROR state.");
    return CommandResult::Refused(CommandRefusal::LinkNotClosed, MessageId::SocketNotClosed, port->PortName);
}

// A missing port is ignored without a result; only the comment changes, so the link is left alone.
void CPortEngine::SetPortComment(int vspId, const std::string& comment) {
    CVSPDataEx* port = m_context.Find(vspId);
    if (!port)
        return;
    port->PortComments = comment;
    m_context.Store().SavePort(*port);
    m_context.UpdateRow(*port);
    emit PortSettingsChanged(vspId);
}

// The counters are value-initialised and not stored.
CommandResult CPortEngine::ResetCounters(int vspId) {
    CVSPDataEx* port = m_context.Find(vspId);
    if (!port)
        return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::SelectPort);
    port->Side().counters = {};
    return CommandResult::Done();
}

// The || short-circuits, so CloseConnection is tried only on a running, connected port; its
// failure is refused as NotConnected too.
CommandResult CPortEngine::DisconnectPort(int vspId) {
    CVSPDataEx* port = m_context.Find(vspId);
    if (!port)
        return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::SelectPort);
    if (port->VspState() == VSP_STOP || port->SockState() != VSP_SOCKET_CONNECTED ||
        !port->Link().CloseConnection())
        return CommandResult::Refused(CommandRefusal::NotConnected, MessageId::NoConnection, port->PortName);
    return CommandResult::Done();
}

// Making a pair needs both ports; removing one needs only the first, so a pair whose partner is
// gone can still be undone. Each port found is stored, shown and signalled, and one pump pass
// follows for all ports.
CommandResult CPortEngine::SetBypassPair(bool make, const std::string& first, const std::string& second) {
    CVSPDataEx* a = m_context.FindByPortName(first);
    CVSPDataEx* b = m_context.FindByPortName(second);
    if (!a)
        return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::NoSuchPort, first);
    if (make && !b)
        return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::NoSuchPort, second);
    // A port paired with itself would send its peer's bytes straight back to it.
    if (make && a == b)
        return CommandResult::Refused(CommandRefusal::RuleBroken, MessageId::BypassWithItself, first);
    // A port belongs to one pair at a time: an earlier partner is let go, not left forwarding into it.
    // A pair whose other port is gone can still be removed.
    if (make) {
        ForgetReleasedPartners(m_context, !m_restore.StoreHoldsRestore(),
                               bypass_pairs::Join(*a, *b, NamesIn(m_context)), *a, *b);
        a->SetBypassPeer(b);
        b->SetBypassPeer(a);
    } else {
        for (CVSPDataEx* port : {a, b})
            if (port)
                ClearBypassPair(*port);
    }
    for (CVSPDataEx* port : {a, b}) {
        if (port) {
            m_context.Store().SavePort(*port);
            m_context.UpdateRow(*port);
            emit PortSettingsChanged(port->VspId);
        }
    }
    m_pump.RequestPass();
    return CommandResult::Done();
}

// Both log flags follow the switch together: on sets each to 1 and opens both logs under the
// port's name.
CommandResult CPortEngine::SetLogFiles(bool on, const std::string& portName) {
    CVSPDataEx* port = m_context.FindByPortName(portName);
    if (!port)
        return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::NoSuchPort, portName);
    port->LogData = port->LogSystem = on ? 1 : 0;
    if (on) {
        port->PortLog().OpenDataLog(port->PortName);
        port->PortLog().OpenSystemLog(port->PortName);
    } else {
        port->PortLog().CloseDataLog();
        port->PortLog().CloseSystemLog();
    }
    m_context.Store().SavePort(*port);
    emit PortSettingsChanged(port->VspId);
    return CommandResult::Done();
}

// PortSettingsChanged is emitted whether or not the router applied the setting; only the result
// tells the two apart.
CommandResult CPortEngine::SetStrictBaudrate(bool on, const std::string& portName) {
    CVSPDataEx* port = m_context.FindByPortName(portName);
    if (!port)
        return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::NoSuchPort, portName);
    const bool applied = m_router.SetStrictBaudrate(on, *port);
    emit PortSettingsChanged(port->VspId);
    if (!applied)
        return CommandResult::Refused(CommandRefusal::Failed, MessageId::StrictBaudRateFailed, portName);
    return CommandResult::Done();
}

// The switch goes through ModifyPort with a copy of the settings, so it is refused during a job
// and clearing AutoStart stops a running port.
CommandResult CPortEngine::SetEnabled(bool on, const std::string& portName) {
    CVSPDataEx* port = m_context.FindByPortName(portName);
    if (!port)
        return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::NoSuchPort, portName);
    CVSPDataBasic record;
    record.CopyConfiguration(*port);
    record.AutoStart = on;
    return ModifyPort(port->VspId, record);
}
