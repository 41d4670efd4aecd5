// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../app/UserEnvironment.h"
#include "BoxAnswerer.h"
#include "CEnginePortControl.h"
#include "CMainWindow.h"
#include "CNotifierRelay.h"
#include "CPortEngine.h"
#include "CRegistryDatabase.h"
#include "CRegistryStore.h"
#include "CRuntimeFolder.h"
#include "CVSPLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The main window over a real engine with pseudo-terminal ports, on a store, runtime folder and home of
// its own. The engine outlives the window, as the program core's does.
class WindowTest : public ::testing::Test {
protected:
    WindowTest();
    ~WindowTest() override;
    // Ends a shown window while a derived fixture's members still live: the exit turns the event loop, and
    // work queued for the window (a job's last refresh of the setup pages) may read what they hold.
    void TearDown() override;

    // A TCP server port (listening on a port the system picks) in the store, for the window to load.
    void StorePort(const std::string& name, const std::string& comment = {});
    // Makes the engine and the window over it.
    void MakeWindow();
    // Makes and starts the window; waits until every stored port is in the list.
    void StartWindow();
    // Ends the window through its exit procedure, answering its question.
    void EndWindow();

    std::string LinkPath(const std::string& portName) const;
    // The stored comment of a port key; "(none)" when the key is gone.
    std::string StoredComment(const std::string& portName) const;
    bool PortKeyStored(const std::string& portName) const;
    uint32_t StoredOption(const std::string& name) const;
    // Selects the row of the named port.
    void SelectRow(const std::string& portName);
    int RowOf(const std::string& portName) const;
    // Ticks the row's check box as a click on it would.
    void Tick(const std::string& portName);
    // Waits until no job runs.
    bool WaitForJobEnd() const;
    QString RowText(int row, int column) const;
    int RowCount() const;

    UserEnvironment user;
    CRuntimeFolder runtimeFolder;
    std::unique_ptr<CRegistryDatabase> database;
    std::unique_ptr<CRegistryStore> store;
    CVSPLog programLog;
    CNotifierRelay notices;
    std::unique_ptr<CPortEngine> engine;
    std::unique_ptr<CEnginePortControl> control;
    std::unique_ptr<CMainWindow> window;
};
