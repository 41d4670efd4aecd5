// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandResult.h"
#include "PortSettings.h"
#include "PortView.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class CPortListModel;
class CTrafficSource;

// The commands and the port rows a window works with. This process's own engine implements them, and so
// does a client of a running Tolvex's api.sock; the window never knows which one it holds. Each command
// says what it did; none asks or shows anything.
class CPortControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Who runs the ports the window shows.
    enum class Runner {
        ThisProcess, // the window's own engine
        Headless,    // a `tolvex --headless` of the user
        UserUnit,    // the user's service unit
        Gateway,     // the system's service
    };

    // Loads the ports: the stored ones into the engine, or the running instance's into the rows.
    virtual void Start() = 0;
    virtual Runner RunBy() const = 0;
    // The process that runs the ports.
    virtual qint64 RunnerPid() const = 0;
    // Ending the window ends the ports (its own engine) or leaves them to the instance that runs them.
    bool PortsOutliveWindow() const { return RunBy() != Runner::ThisProcess; }
    // False while an attached instance cannot be reached; its rows then show what was last known.
    virtual bool Reachable() const { return true; }

    virtual CPortListModel& Rows() = 0;
    // The port of a row's id, as it is now; none when it is not listed.
    virtual std::optional<PortView> Port(int vspId) = 0;
    // The settings of every port, as they are stored; the managers' lists.
    virtual std::vector<PortSettings> PortSettingsList() = 0;
    virtual bool JobInProgress() const = 0;
    // What passes the ports, for the information dialog's traffic page.
    virtual CTrafficSource& Traffic() = 0;
    // The names of the rows whose check boxes are set, in display order.
    std::vector<std::string> CheckedPortNames();
    // The first rule the settings break among the listed ports, as a refusal; checked before a host is
    // looked up, as every surface does.
    CommandResult ValidatePort(const PortSettings& settings);

    // A new port; made by a job, so a refusal may come later (LateRefusal).
    virtual CommandResult CreatePort(const PortSettings& settings) = 0;
    virtual CommandResult ModifyPort(int vspId, const PortSettings& settings) = 0;
    // Deletes the named ports, leaving those an application holds.
    virtual CommandResult DeletePorts(const std::vector<std::string>& names) = 0;
    virtual CommandResult StartPort(int vspId) = 0;
    virtual CommandResult StopPort(int vspId) = 0;
    virtual CommandResult SetPortComment(int vspId, const std::string& comment) = 0;
    virtual CommandResult ResetCounters(int vspId) = 0;
    virtual CommandResult SetBypassPair(bool make, const std::string& first, const std::string& second) = 0;
    virtual CommandResult SetLogFiles(bool on, const std::string& portName) = 0;
    virtual CommandResult SetStrictBaudrate(bool on, const std::string& portName) = 0;
    // The window ends: its own engine deletes every port's device first (the store stays), an attached
    // instance is left running. ExitFinished follows; false when it cannot begin (a job runs).
    virtual bool EndWithWindow() = 0;

signals:
    // The setup pages should offer the free names again.
    void SetupPagesRefresh();
    // A port came, went or had its settings changed, by whichever client: the managers read again.
    void PortsChanged();
    // The settings of one listed port changed.
    void PortSettingsChanged(int vspId);
    // A command that answered later was refused.
    void LateRefusal(const CommandResult& result);
    // The attached instance went away, or came back.
    void ReachableChanged(bool reachable);
    // What EndWithWindow began is done: the window may end.
    void ExitFinished();
};
