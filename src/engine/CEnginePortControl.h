// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortControl.h"

class CPortEngine;
class CRegistryStore;

// The window's commands on this process's own engine.
class CEnginePortControl : public CPortControl {
    Q_OBJECT
public:
    // The engine and store are held by reference, not owned, so both must outlive this control;
    // the store is read only for the settings list.
    CEnginePortControl(CPortEngine& engine, CRegistryStore& store, QObject* parent = nullptr);

    void Start() override;
    // The engine runs in this process, which is why RunnerPid returns this process's own id.
    Runner RunBy() const override { return Runner::ThisProcess; }
    qint64 RunnerPid() const override;
    CPortListModel& Rows() override;
    std::optional<PortView> Port(int vspId) override;
    std::vector<PortSettings> PortSettingsList() override;
    bool JobInProgress() const override;
    CTrafficSource& Traffic() override;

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

private:
    CPortEngine& m_engine;
    CRegistryStore& m_store;
};
