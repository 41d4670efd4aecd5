#pragma once

#include "CDataPump.h"
#include "CEngineContext.h"
#include "CJobThread.h"
#include "CLinkMessageSink.h"
#include "CLinkSupervisor.h"
#include "CSerialEventRouter.h"
#include "CVsportax1.h"
#include "PortRules.h"
#include "StagedPorts.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class CRegistryStore;
class CUserNotifier;
class CVSPDataEx;
class CVSPLog;

// The ports at work: brings them into being from the store or a request, binds them to their virtual
// ports, applies changed settings, starts and stops their links, runs the data pump and the supervision,
// and takes the ports down again. Long steps run as jobs on one worker thread, which reaches the GUI
// thread only through blocking job messages. Lives on the GUI thread; the windows only display its rows.
class CPortEngine : public QObject, private CVsportEvents, private CLinkMessageSink {
    Q_OBJECT
public:
    static constexpr int SupervisionPeriodMs = 5000;

    // Codes of the job message by which a worker hands a step to the GUI thread.
    enum class JobCode {
        Register = 0,
        DeleteRecord = 1,
        DeletionEnd = 2,
        ExitEnd = 3,
        ShowText = 4,
        LoadEnd = 5,
        RestoreRegister = 6,
        RestoreEnd = 7,
        RestoreCreate = 8,
        CreateControl = 9,
        SingleCreateEnd = 10,
    };

    enum class ApplyKind { Create = 0, Modify = 1, Start = 4 };

    // Makes the virtual port of a control id, raising its events to the engine; nullptr when it failed.
    using ControlFactory = std::function<std::unique_ptr<CVsportax1>(int controlId, CVsportEvents& events)>;
    // Pseudo-terminal ports, as links named after the ports in `portDirectory`.
    static ControlFactory PtyPorts(std::string portDirectory);

    CPortEngine(CRegistryStore& store, CVSPLog& programLog, CUserNotifier& notifier,
                ControlFactory makeControl, QObject* parent = nullptr);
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
    // 1 while a batch job runs (BatchJob), else 0.
    int BatchJob() const { return m_context.BatchRunning() ? 1 : 0; }
    CDataPump& Pump() { return m_pump; }
    CLinkSupervisor& Supervisor() { return m_supervisor; }

    // The stored ports, one by one, on the worker.
    void LoadAllPorts();
    // A new port with the settings of the Create page; false when refused.
    bool CreatePort(const CVSPDataBasic& page);
    // A port another program asked for, made at once on the GUI thread. Once no job runs and an id is
    // held, `fill` sets the new record, its name included; it may refuse (false) after saying why.
    bool CreateRequestedPort(const std::function<bool(CVSPDataBasic&)>& fill);
    // The settings of the Edit page to the port; false when refused (the page then shows the port again).
    bool ModifyPort(int vspId, const CVSPDataBasic& page);
    // Shows the first rule the settings break; true when they break none.
    bool ValidatePort(const CVSPDataBasic& scratch);
    // Shows why a new port cannot take the name (port_rules::NewNameRefusal); true when it can.
    bool ValidateNewName(const std::string& name);
    // Deletes the ports whose check boxes are set, after the user agreed; ports in use stay, unchecked.
    bool DeleteCheckedPorts();
    // Sets every check box and deletes, after the user agreed.
    bool DeleteAllPorts();
    // The list's own delete of one port: after the user agreed, sets its check box and deletes every port
    // whose check box is set.
    bool DeletePortWithChecked(int vspId);
    // Deletes every port's device at exit, leaving the store as it is; ExitFinished follows. Refused (false)
    // while a job runs.
    bool DeleteAllAtExit();

    // The last stages of a restore or script import, whose ports passed every check. With
    // `replaceExisting` every listed port is deleted first; the creation then waits until
    // `devicesSettled` holds (the system has let go of the deleted devices; asked on the worker) and two
    // seconds more. Each staged port is then made and listed. The store is changed first, in one
    // transaction, so that the program ending at any point leaves the ports of before or those of after.
    // RestoreFinished follows. Refused (false) while a job runs.
    bool CreateStagedPorts(StagedPorts staged, bool replaceExisting, std::function<bool()> devicesSettled);
    // Runs `work` as the job on the worker thread and `done` on the GUI thread after it, so that port
    // commands refuse while it runs. Refused (false) while a job runs.
    bool RunJob(std::function<void()> work, std::function<void()> done);
    // The listed ports in display order.
    port_rules::ListedPorts ListedPorts();

    void ApplyPort(CVSPDataEx& port, ApplyKind kind);
    void StartPort(int vspId);
    // A comment edited in the list: kept in the port, stored and shown in its row.
    void SetPortComment(int vspId, const std::string& comment);
    void StopPort(int vspId);

    // Makes or removes the bypass pair of two named ports.
    void SetBypassPair(bool make, const std::string& first, const std::string& second);
    // Switches both log files of the named port.
    void SetLogFiles(bool on, const std::string& portName);
    // Baud-rate emulation on or off for the named port.
    void SetStrictBaudrate(bool on, const std::string& portName);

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

private:
    struct JobParam {
        std::unique_ptr<CVSPDataEx> record;
        CVSPDataEx* target = nullptr;
        int vspId = 0;
        std::string text;
    };
    // What the deletion worker does with the next row.
    enum class DeletionStep { EndOfRows, Unchecked, Waiting, Skipped, Delete };

    // CVsportEvents
    void OnOpenClose(int id, int opened) override;
    void OnBaudRate(int id, int baud) override;
    void OnLineControl(int id, int stopBits, int parity, int wordLength) override;
    void OnFlowControl(int id, int handshake, int flowReplace, int xonLimit, int xoffLimit) override;
    void OnRTS(int id, int level) override;
    void OnDTR(int id, int level) override;
    void OnBreak(int id, int on) override;
    void OnDeviceReady(int id) override;
    // CLinkMessageSink
    void OnLinkMessage(LinkMessage message, int vspId, long lParam) override;
    void OnLinkReady(int vspId) override;
    void OnNewClient(int vspId) override;

    // Runs the step on the GUI thread and waits for it.
    void RunOnGuiThread(const std::function<void()>& step);
    // The job message: a worker's step, run on the GUI thread before the worker goes on.
    void SendJobMessage(JobCode code, JobParam& param);
    void OnJobMessage(JobCode code, JobParam& param);
    // Runs the step from the event loop once the ending job's last message has been handled.
    void AfterJobEnded(std::function<void()> step);

    // Worker steps.
    std::unique_ptr<CVSPDataEx> NewRecord();
    int make_vsp_control(CVSPDataEx& port);
    void BindDevice(CVSPDataEx& port);
    void ApplyStrictBaudrate(CVSPDataEx& port);
    void RunDeletion(int checkedCount);
    void RunExit();
    void WaitForDevicesToSettle();
    void RunStagedCreation();
    DeletionStep NextDeletionStep(int row, int& vspId, std::string& portName);
    void DeleteDevice(int vspId, const std::string& portName, bool forgetInStore);

    // GUI steps.
    // A new record holding a free id; nullptr after telling the user that none is left.
    std::unique_ptr<CVSPDataEx> NewPortWithId();
    void CreateControlWindow(CVSPDataEx& port);
    void RegisterPort(std::unique_ptr<CVSPDataEx> port);
    void DeletePortRecord(int vspId);
    void ClearBypassPair(CVSPDataEx& port);
    void StartDeletionJob(int checkedCount);
    void ShowStagedCreation();
    void RecoverMissedOpen(CVSPDataEx& port);
    // Joins the ports of each stored pair, only when both name each other and are two ports; says in the
    // program log why any other entry stays apart.
    void JoinStoredBypassPairs();
    void LoadStoredPorts();
    void RetryLockedStore();
    void OnSupervisionTimer();

    CEngineContext m_context;
    ControlFactory m_makeControl;
    CSerialEventRouter m_router;
    CLinkSupervisor m_supervisor;
    CDataPump m_pump;
    QTimer m_supervisionTimer;
    CJobThread m_job;
    // The ports a restore or script import is about to make, and how to know the devices it deleted
    // are gone.
    StagedPorts m_restoreTable;
    std::function<bool()> m_devicesSettled;
    // The store already holds the ports of the restore or import that runs: the ports it replaces are
    // taken down without touching the store.
    bool m_storeHoldsRestore = false;
};
