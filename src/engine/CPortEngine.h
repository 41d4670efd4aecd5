// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CDataPump.h"
#include "CEngineContext.h"
#include "CJobHost.h"
#include "CJobThread.h"
#include "CLinkStatistics.h"
#include "CLinkSupervisor.h"
#include "CPortDeletion.h"
#include "CSerialEventRouter.h"
#include "CStagedRestore.h"
#include "CTrafficMonitor.h"
#include "CommandResult.h"
#include "PortDevice.h"
#include "PortRules.h"
#include "StagedPorts.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CRegistryStore;
class CUserNotifier;
class CVSPDataEx;
class CVSPLog;

// The ports at work: brings them into being from the store or a request, binds them to their virtual
// ports, applies changed settings, starts and stops their links, runs the data pump and the supervision,
// and takes the ports down again. Long steps run as jobs on one worker thread, which reaches the GUI
// thread only through steps it waits for. Lives on the GUI thread; the windows only display its rows.
class CPortEngine : public QObject, private CJobHost {
    Q_OBJECT
public:
    static constexpr int SupervisionPeriodMs = 5000;

    enum class ApplyKind { Create, Modify, Start };

    // Makes the device of the port `portId`, raising its events to the engine; nullptr when it failed.
    using DeviceFactory = std::function<std::unique_ptr<PortDevice>(int portId, PortDeviceEvents& events)>;
    // Pseudo-terminal ports, as links named after the ports in `portDirectory`.
    static DeviceFactory PtyPorts(std::string portDirectory);

    CPortEngine(CRegistryStore& store, CVSPLog& programLog, CUserNotifier& notifier, DeviceFactory makeDevice,
                QObject* parent = nullptr);
    ~CPortEngine() override;

    // Starts the supervision and, when the store holds ports, the job that loads them. A store another
    // program holds locked is tried again at every supervision pass, and its ports are loaded once it
    // opens.
    void Start();
    // Another supervision period (the site's choice, or a test's that would otherwise wait whole
    // periods); before Start.
    void SetSupervisionPeriod(int periodMs) { m_supervisionTimer.setInterval(periodMs); }
    int SupervisionPeriod() const { return m_supervisionTimer.interval(); }
    // One supervision pass now, as the period's timer runs it.
    void SupervisionPass();

    CPortListModel& Rows() { return m_context.Rows(); }
    CVSPDataList& Table() { return m_context.Table(); }
    CVSPDataEx* Find(int vspId) const { return m_context.Find(vspId); }
    CVSPDataEx* FindByPortName(const std::string& name) const { return m_context.FindByPortName(name); }
    bool JobInProgress() const { return m_job.IsSet(); }
    // The name JobStarted gave the job that runs or ran last.
    const QString& JobName() const { return m_jobName; }
    // What the progress panel and the message dialog show of the running job.
    CJobProgress& Progress() { return m_context.Progress(); }
    // A batch job (load, restore, deletion) runs.
    bool BatchRunning() const { return m_context.BatchRunning(); }
    CDataPump& Pump() { return m_pump; }
    CLinkSupervisor& Supervisor() { return m_supervisor; }
    // Who hears the ports' bytes as they pass.
    CTrafficMonitor& Monitor() { return m_monitor; }
    // What the metrics tell of each port's link beyond its state.
    const CLinkStatistics& LinkStatistics() const { return m_linkStatistics; }

    // The stored ports, one by one, on the worker.
    void LoadAllPorts();
    // The commands below are the one set the window and the control socket call. Each says what it did;
    // none asks or shows anything: the caller asks its questions first and shows a refusal its own way.

    // A new port with the settings of the Create page, made by a job; PortCreated follows. The result
    // carries the port's id.
    CommandResult CreatePort(const CVSPDataBasic& page);
    // A port another program asked for, made at once on the GUI thread. Once no job runs and an id is
    // held, `fill` sets the new record, its name included; it may refuse (false) after saying why, which
    // is then a refusal without text.
    CommandResult CreateRequestedPort(const std::function<bool(CVSPDataBasic&)>& fill);
    // The settings of the Edit page to the port.
    CommandResult ModifyPort(int vspId, const CVSPDataBasic& page);
    // The first rule the settings break, as a refusal.
    CommandResult ValidatePort(const PortSettings& scratch);
    // The first rule the settings break among the listed ports, as a refusal.
    static CommandResult CheckRules(const PortSettings& scratch, const port_rules::ListedPorts& listed);
    // Why a new port cannot take the name (port_rules::NewNameRefusal), as a refusal.
    CommandResult ValidateNewName(const std::string& name);
    // What a deletion does with a named port an application holds: refuses the whole command, or leaves
    // that port listed (with its check box cleared) and deletes the others.
    enum class HeldPorts { Refuse, Skip };
    // Deletes the named ports by a job; DeletionFinished follows. A name that names no listed port
    // refuses the command.
    CommandResult DeletePorts(const std::vector<std::string>& names, HeldPorts held);
    // Deletes every port's device at exit, leaving the store as it is; ExitFinished follows.
    CommandResult DeleteAllAtExit();
    // The listed names of the rows whose check boxes are set, in display order.
    std::vector<std::string> CheckedPortNames();
    std::vector<std::string> ListedPortNames();

    // The last stages of a restore or script import, whose ports passed every check. With
    // `replaceExisting` every listed port is deleted first; the creation then waits until
    // `devicesSettled` holds (the system has let go of the deleted devices; asked on the worker) and two
    // seconds more. Each staged port is then made and listed. The store is changed first, in one
    // transaction, so that the program ending at any point leaves the ports of before or those of after.
    // RestoreFinished follows. Refused (false) while a job runs.
    bool CreateStagedPorts(StagedPorts staged, bool replaceExisting, std::function<bool()> devicesSettled);
    // How a job ended: every step done, a step failed (a port not made, a file refused), or nothing to do.
    enum class JobOutcome { Done, Failed, NothingToDo };
    // Tells listeners that a job whose outcome was left to its caller has ended.
    using JobEnd = std::function<void(JobOutcome)>;
    // Runs `work` as the job on the worker thread, so that port commands refuse while it runs, and `done`
    // on the GUI thread after it. `done` decides how the job went and tells it through the JobEnd it is
    // given, once, before it starts another job. Refused (false) while a job runs.
    bool RunJob(std::function<void()> work, std::function<void(const JobEnd&)> done);
    // The listed ports in display order.
    port_rules::ListedPorts ListedPorts();

    void ApplyPort(CVSPDataEx& port, ApplyKind kind);
    CommandResult StartPort(int vspId);
    CommandResult StopPort(int vspId);
    // A comment edited in the list: kept in the port, stored and shown in its row.
    void SetPortComment(int vspId, const std::string& comment);
    // The four byte counters of the port back to 0.
    CommandResult ResetCounters(int vspId);
    // Closes the port's current connection (a server's client, a client's connection to its peer) as the
    // far end's close would; a client connects again as after any lost connection.
    CommandResult DisconnectPort(int vspId);

    // Makes or removes the bypass pair of two named ports; removing needs only the first to be listed.
    CommandResult SetBypassPair(bool make, const std::string& first, const std::string& second);
    // Switches both log files of the named port.
    CommandResult SetLogFiles(bool on, const std::string& portName);
    // Baud-rate emulation on or off for the named port.
    CommandResult SetStrictBaudrate(bool on, const std::string& portName);
    // The stored start switch: enabling starts a stopped port, disabling stops a running one, and a
    // disabled port is made stopped at every start of the program.
    CommandResult SetEnabled(bool on, const std::string& portName);

signals:
    // The setup pages should show the ports again.
    void SetupPagesRefresh();
    // The start-up load has registered every stored port.
    void LoadFinished();
    // A single create has registered its port.
    void PortCreated(int vspId);
    // A deletion job ended.
    void DeletionFinished();
    // The exit deleted every port: the program may end.
    void ExitFinished();
    // A restore or script import has made all its ports.
    void RestoreFinished();
    // A job began or ended; `name` says which ("load", "create", "delete", "exit", "restore", "read").
    void JobStarted(const QString& name);
    void JobEnded(const QString& name, JobOutcome outcome);
    // A port's stored settings changed by a command (its row may show nothing new).
    void PortSettingsChanged(int vspId);

private:
    // CJobHost
    void StartJob(const char* name, std::function<void()> job) override;
    void MarkJobFailed() override { m_jobFailed = true; }
    void RunOnGuiThread(const std::function<void()>& step) override;
    void ShowNotice(const UserMessage& message) override;
    void ForgetPort(int vspId) override;
    void FinishDeletion() override;
    void FinishExit() override;
    void StartRestoreCreation() override;
    void AddRestoredPort(std::unique_ptr<CVSPDataEx> port) override;
    void FinishRestore() override;
    std::unique_ptr<CVSPDataEx> NewRecord() override;
    void CreateDevice(CVSPDataEx& port) override;
    void ClearBypassPair(CVSPDataEx& port) override;

    // Steps of the load and create jobs, run on the GUI thread while the worker waits.
    void AddLoadedPort(std::unique_ptr<CVSPDataEx> port);
    void FinishLoad();
    void FinishCreation(std::unique_ptr<CVSPDataEx> port);
    // Runs the step from the event loop once the ending job's last message has been handled.
    void AfterJobEnded(std::function<void()> step);

    // Worker steps.
    void BindDevice(CVSPDataEx& port);
    void ApplyStrictBaudrate(CVSPDataEx& port);

    // GUI steps.
    // A new record holding a free id; nullptr when none is left.
    std::unique_ptr<CVSPDataEx> NewPortWithId();
    void MakeDevice(CVSPDataEx& port);
    void RegisterPort(std::unique_ptr<CVSPDataEx> port);
    void DeletePortRecord(int vspId);
    // The job has ended: listeners are told with its outcome, failed when a step of it failed.
    void EndJob();
    // What the end of every job that showed its progress shares: the panel and the message go, the job
    // ends, and so does the batch of a job that ran one.
    enum class JobBatch { None, Ends };
    void FinishJob(JobBatch batch);
    void RecoverMissedOpen(CVSPDataEx& port);
    // Joins the ports of each stored pair, only when both name each other and are two ports; says in the
    // program log why any other entry stays apart.
    void JoinStoredBypassPairs();
    void LoadStoredPorts();
    void RetryLockedStore();
    void OnSupervisionTimer();

    CEngineContext m_context;
    DeviceFactory m_makeDevice;
    CDataPump m_pump{m_context};
    CSerialEventRouter m_router{m_context, m_pump};
    CLinkStatistics m_linkStatistics{m_context};
    CLinkSupervisor m_supervisor{m_context, m_router, m_linkStatistics, m_pump};
    CTrafficMonitor m_monitor{m_context};
    QTimer m_supervisionTimer;
    CJobThread m_job;
    QString m_jobName;
    // Set by a step of the running job that failed; read when the job ends.
    std::atomic<bool> m_jobFailed = false;
    CStagedRestore m_restore{m_context, *this};
    CPortDeletion m_deletion{m_context, *this, m_restore};
};
