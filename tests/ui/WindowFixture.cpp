// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"

#include "CPortListModel.h"
#include "CPortListView.h"
#include "CVSPDataBasic.h"
#include "Paths.h"

#include <WaitFor.h>
#include <algorithm>

// Claims the runtime folder in which port links appear (LinkPath joins port names to it). Opens
// the store database and the system log before any test body runs. Writes TRAY as 0, so tray mode
// stays off unless a test writes it.
WindowTest::WindowTest() : runtimeFolder(CRuntimeFolder::Claim(tolvex_paths::RuntimeDirectory())) {
    database = std::make_unique<CRegistryDatabase>(tolvex_paths::StoreDatabasePath());
    store = std::make_unique<CRegistryStore>(*database);
    store->WriteOption("TRAY", 0);
    programLog.OpenSystemLog("TOLVEX");
}

// Destroys the window first, then the control it was built over, then the engine that the control
// wraps.
WindowTest::~WindowTest() {
    window.reset();
    control.reset();
    engine.reset();
}

// Only a shown window goes through the exit procedure. A hidden one, already ended or never shown,
// is left to the destructor.
void WindowTest::TearDown() {
    if (window && !window->isHidden())
        EndWindow();
}

void WindowTest::StorePort(const std::string& name, const std::string& comment) {
    CVSPDataBasic port;
    port.PortName = name;
    // LocalPort 0 lets the system pick the listening port, so tests do not collide on a fixed
    // number.
    port.VspMode = PortMode::TcpServer;
    port.LocalPort = 0;
    port.PortComments = comment;
    store->SavePort(port);
}

void WindowTest::MakeWindow() {
    engine = std::make_unique<CPortEngine>(*store, programLog, notices,
                                           CPortEngine::PtyPorts(runtimeFolder.Path().string()));
    control = std::make_unique<CEnginePortControl>(*engine, *store);
    window = std::make_unique<CMainWindow>(*control, notices, *store, programLog);
}

void WindowTest::StartWindow() {
    MakeWindow();
    window->Start();
    // The key count is taken once, so the wait compares against the store as it was when the
    // window started.
    const int stored = store->CountPortKeys();
    ASSERT_TRUE(WaitFor([&] { return RowCount() == stored && !engine->JobInProgress(); }, 10000));
}

void WindowTest::EndWindow() {
    bool ended = false;
    QObject connections; // ends the connections before the locals they write to
    QObject::connect(window.get(), &CMainWindow::Ended, &connections, [&ended] { ended = true; });
    BoxAnswerer answerer(true);
    window->RequestExit(CMainWindow::ExitTrigger::Command);
    ASSERT_TRUE(WaitFor([&] { return ended; }, 10000));
}

std::string WindowTest::LinkPath(const std::string& portName) const {
    return (runtimeFolder.Path() / portName).string();
}

QString WindowTest::RowText(int row, int column) const {
    QAbstractItemModel* rows = window->PortList().model();
    return rows->index(row, column).data().toString();
}

int WindowTest::RowCount() const {
    return window->PortList().model()->rowCount();
}

std::string WindowTest::StoredComment(const std::string& portName) const {
    // Reading with the "(none)" default means a deleted key gives that text rather than an empty
    // comment.
    return database->ReadString(std::string(CRegistryStore::RootKey) + "\\" + portName, "PortComments",
                                "(none)");
}

bool WindowTest::PortKeyStored(const std::string& portName) const {
    const std::vector<std::string> names = store->PortKeyNames();
    return std::find(names.begin(), names.end(), portName) != names.end();
}

uint32_t WindowTest::StoredOption(const std::string& name) const {
    // 0xFFFFFFFF comes back when the option is not stored, which keeps it apart from stored 0 and
    // 1.
    return database->ReadDword(std::string(CRegistryStore::RootKey) + "\\CONF", name, 0xFFFFFFFF);
}

int WindowTest::RowOf(const std::string& portName) const {
    for (int row = 0; row < RowCount(); ++row) {
        if (RowText(row, CPortListModel::PortColumn).toStdString() == portName)
            return row;
    }
    // -1 means no row shows that port name.
    return -1;
}

void WindowTest::SelectRow(const std::string& portName) {
    QAbstractItemModel* rows = window->PortList().model();
    // The port is selected by the VspIdRole id from column 0 of its row, not by the row number.
    window->PortList().SelectPort(rows->index(RowOf(portName), 0).data(CPortListModel::VspIdRole).toInt());
}

void WindowTest::Tick(const std::string& portName) {
    QAbstractItemModel* rows = window->PortList().model();
    rows->setData(rows->index(RowOf(portName), CPortListModel::PortColumn), Qt::Checked, Qt::CheckStateRole);
}

bool WindowTest::WaitForJobEnd() const {
    return WaitFor([&] { return !engine->JobInProgress(); }, 10000);
}
