// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CJobHost.h"

#include <set>
#include <string>

class CEngineContext;
class CStagedRestore;

// The jobs that take ports down: a deletion of chosen ports (which leaves those an application holds
// listed and waits for a connect under way), and the exit, which deletes every port's device and leaves
// the store as it is. Both run as a batch on the worker; the GUI thread drops each record as its device
// is gone (DeleteRecord) and ends the job (DeletionEnd, ExitEnd).
class CPortDeletion {
public:
    CPortDeletion(CEngineContext& context, CJobHost& host, const CStagedRestore& restore);

    // Starts the deletion of the ports of these ids as the job of that name.
    void Start(std::set<int> vspIds, const char* jobName);
    // Starts the exit's deletion of every listed port.
    void StartExit();
    // GUI: the deletion has ended.
    void Clear() { m_deleting.clear(); }

private:
    // What the deletion worker does with the next row.
    enum class Step { EndOfRows, Unchecked, Waiting, Skipped, Delete };

    // Worker.
    void RunDeletion();
    void RunExit();
    void DeleteDevice(int vspId, const std::string& portName, bool forgetInStore);
    // GUI.
    Step NextStep(int row, int& vspId, std::string& portName);

    CEngineContext& m_context;
    CJobHost& m_host;
    const CStagedRestore& m_restore;
    // The ports the running deletion takes down.
    std::set<int> m_deleting;
};
