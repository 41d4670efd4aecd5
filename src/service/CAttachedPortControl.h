// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CApiConnection.h"
#include "CAttachedTraffic.h"
#include "CJobProgress.h"
#include "CPortControl.h"
#include "CPortListModel.h"

#include <QTimer>

#include <map>

// The window's commands on a Tolvex that runs elsewhere (headless, the user's unit or the system's
// gateway), over its api.sock. The rows are the instance's ports, kept as `watch` tells their changes and
// drawn by the same maker as the engine's rows; the progress of its jobs is shown as it tells it. When the
// instance goes away the rows stay as last known,
// the control says it is unreachable and tries again every second until the instance is back.
class CAttachedPortControl : public CPortControl {
    Q_OBJECT
public:
    static constexpr int ReattachMs = 1000;

    // The progress of the instance's jobs is shown through `progress`, as the window's own engine shows it.
    CAttachedPortControl(ApiSocketTarget target, CUserNotifier& progress, QObject* parent = nullptr);

    // Attaches now, or keeps trying until the instance answers.
    void Start() override;
    Runner RunBy() const override { return m_runner; }
    qint64 RunnerPid() const override { return m_pid; }
    bool Reachable() const override { return m_connection.IsOpen(); }
    const ApiSocketTarget& Target() const { return m_target; }

    CPortListModel& Rows() override { return m_rows; }
    std::optional<PortView> Port(int vspId) override;
    std::vector<PortSettings> PortSettingsList() override;
    bool JobInProgress() const override { return m_jobs > 0; }
    CTrafficSource& Traffic() override { return m_traffic; }

    CommandResult CreatePort(const PortSettings& settings) override;
    CommandResult ModifyPort(int vspId, const PortSettings& settings) override;
    CommandResult DeletePorts(const std::vector<std::string>& names) override;
    CommandResult StartPort(int vspId) override;
    CommandResult StopPort(int vspId) override;
    CommandResult SetPortComment(int vspId, const std::string& comment) override;
    CommandResult ResetCounters(int vspId) override;
    CommandResult SetBypassPair(bool make, const std::string& first, const std::string& second) override;
    CommandResult SetLogFiles(bool on, const std::string& portName) override;
    CommandResult SetStrictBaudrate(bool on, const std::string& portName) override;
    bool EndWithWindow() override;

    // A backup, restore or script job on the instance ("backup", "restore", "script"), of a file the caller
    // opened and passes as a descriptor; `done` gets the reply once the job has ended.
    void RunFileJob(const char* command, int file, QJsonObject fields, CApiConnection::ReplyHandler done);

    // What a refused reply says, in a form the window shows in its language when it knows the message.
    static CommandResult ResultOf(const QJsonObject& reply);

private:
    bool Attach();
    void OnClosed();
    void OnEvent(const QJsonObject& event);
    // Asks for the port's status and shows it: a new row, a changed one, or none when it is gone.
    void RefreshPort(const std::string& name);
    void ShowPort(PortView view);
    void RemovePort(const std::string& name);
    void RemoveAllPorts();
    // The request on the named ports, answered at once.
    CommandResult OnPorts(const char* command, const std::vector<std::string>& names,
                          QJsonObject fields = {});
    CommandResult OnPort(const char* command, int vspId, QJsonObject fields = {});
    CommandResult Request(QJsonObject request);
    const std::string* NameOf(int vspId) const;

    ApiSocketTarget m_target;
    CApiConnection m_connection;
    QTimer m_reattach;
    CPortListModel m_rows;
    Runner m_runner = Runner::Headless;
    qint64 m_pid = 0;
    int m_jobs = 0;
    ProgressReplay m_progress;
    CAttachedTraffic m_traffic{m_target};
    // The listed ports by row id, and the row ids by name.
    std::map<int, PortView> m_ports;
    std::map<std::string, int> m_ids;
    int m_nextId = 1;
};
