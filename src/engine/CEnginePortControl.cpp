// SPDX-License-Identifier: GPL-3.0-or-later
#include "CEnginePortControl.h"

#include "CPortEngine.h"
#include "CPortListModel.h"
#include "CRegistryStore.h"
#include "CVSPDataEx.h"
#include "PortDevice.h"

#include <unistd.h>

namespace {

// A record of the settings, as the engine's commands take them.
std::unique_ptr<CVSPDataBasic> RecordOf(const PortSettings& settings) {
    // Each call builds a new record. The unique_ptr temporary lives until the end of the full
    // expression, so the record outlives the engine call that takes it by reference.
    auto record = std::make_unique<CVSPDataBasic>();
    record->CopyConfiguration(settings);
    return record;
}

} // namespace

CEnginePortControl::CEnginePortControl(CPortEngine& engine, CRegistryStore& store, QObject* parent)
    : CPortControl(parent), m_engine(engine), m_store(store) {
    // The engine's signals are passed on as the window's own, so the window listens only to this
    // control.
    connect(&m_engine, &CPortEngine::SetupPagesRefresh, this, &CPortControl::SetupPagesRefresh);
    connect(&m_engine, &CPortEngine::ExitFinished, this, &CPortControl::ExitFinished);
    // A change to one port's settings is also a change to the list, so both signals go out, in
    // this order.
    connect(&m_engine, &CPortEngine::PortSettingsChanged, this, [this](int vspId) {
        emit PortSettingsChanged(vspId);
        emit PortsChanged();
    });
    // Rows inserted into or removed from the engine's model are reported as PortsChanged, so
    // creating and deleting ports need no signal of their own.
    connect(&m_engine.Rows(), &QAbstractItemModel::rowsInserted, this, &CPortControl::PortsChanged);
    connect(&m_engine.Rows(), &QAbstractItemModel::rowsRemoved, this, &CPortControl::PortsChanged);
}

void CEnginePortControl::Start() {
    m_engine.Start();
}

qint64 CEnginePortControl::RunnerPid() const {
    // The engine runs in this process, so the runner's pid is this process's own.
    return getpid();
}

CPortListModel& CEnginePortControl::Rows() {
    return m_engine.Rows();
}

std::optional<PortView> CEnginePortControl::Port(int vspId) {
    CVSPDataEx* port = m_engine.Find(vspId);
    if (!port)
        return std::nullopt;
    PortView view = PortViewOf(*port);
    // inCount comes from the device only when the port has one; otherwise it stays as PortViewOf
    // set it.
    if (PortDevice* device = port->Device())
        view.inCount = device->GetInCount();
    return view;
}

std::vector<PortSettings> CEnginePortControl::PortSettingsList() {
    // The store, not the records: it holds what every command saved, a port that failed to load included.
    std::vector<PortSettings> ports;
    for (const std::string& key : m_store.PortKeyNames()) {
        // A new record for each key, so no field from the previous port carries over into the next
        // one.
        CVSPDataBasic record;
        m_store.ReadPort(key, record);
        ports.push_back(record.Settings());
    }
    return ports;
}

bool CEnginePortControl::JobInProgress() const {
    return m_engine.JobInProgress();
}

CTrafficSource& CEnginePortControl::Traffic() {
    return m_engine.Monitor();
}

CommandResult CEnginePortControl::CreatePort(const PortSettings& settings) {
    return m_engine.CreatePort(*RecordOf(settings));
}

CommandResult CEnginePortControl::ModifyPort(int vspId, const PortSettings& settings) {
    return m_engine.ModifyPort(vspId, *RecordOf(settings));
}

CommandResult CEnginePortControl::DeletePorts(const std::vector<std::string>& names) {
    return m_engine.DeletePorts(names, CPortEngine::HeldPorts::Skip);
}

CommandResult CEnginePortControl::StartPort(int vspId) {
    return m_engine.StartPort(vspId);
}

CommandResult CEnginePortControl::StopPort(int vspId) {
    return m_engine.StopPort(vspId);
}

CommandResult CEnginePortControl::SetPortComment(int vspId, const std::string& comment) {
    // The engine returns no result for a comment, so this command always reports done.
    m_engine.SetPortComment(vspId, comment);
    return CommandResult::Done();
}

CommandResult CEnginePortControl::ResetCounters(int vspId) {
    return m_engine.ResetCounters(vspId);
}

CommandResult CEnginePortControl::SetBypassPair(bool make, const std::string& first,
                                                const std::string& second) {
    return m_engine.SetBypassPair(make, first, second);
}

CommandResult CEnginePortControl::SetLogFiles(bool on, const std::string& portName) {
    return m_engine.SetLogFiles(on, portName);
}

CommandResult CEnginePortControl::SetStrictBaudrate(bool on, const std::string& portName) {
    return m_engine.SetStrictBaudrate(on, portName);
}

bool CEnginePortControl::EndWithWindow() {
    // True only when the engine reports the deletion of every port at exit as done.
    return m_engine.DeleteAllAtExit().IsDone();
}
