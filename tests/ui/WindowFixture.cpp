#include "WindowFixture.h"

#include "CPortListView.h"
#include "CVSPDataBasic.h"
#include "Paths.h"

#include <WaitFor.h>

WindowTest::WindowTest() {
    database = std::make_unique<CRegistryDatabase>(tolvex_paths::StoreDatabasePath());
    store = std::make_unique<CRegistryStore>(*database);
    store->WriteOption("TRAY", 0);
    programLog.OpenSystemLog("TOLVEX");
}

WindowTest::~WindowTest() {
    if (window && !window->isHidden())
        EndWindow();
    window.reset();
}

void WindowTest::StorePort(const std::string& name, const std::string& comment) {
    CVSPDataBasic port;
    port.PortName = name;
    port.VspMode = VSP_MODE_TCP_SERVER;
    port.LocalPort = 0;
    port.PortComments = comment;
    store->SavePort(port);
}

void WindowTest::StartWindow() {
    window = std::make_unique<CMainWindow>(*store, programLog,
                                           CPortEngine::PtyPorts(tolvex_paths::RuntimeDirectory().string()));
    window->Start();
    const int stored = store->CountPortKeys();
    ASSERT_TRUE(WaitFor([&] { return RowCount() == stored && !window->Engine().JobInProgress(); }, 10000));
}

void WindowTest::EndWindow() {
    bool ended = false;
    QObject::connect(window.get(), &CMainWindow::Ended, [&ended] { ended = true; });
    BoxAnswerer answerer(true);
    window->RequestExit(CMainWindow::ExitTrigger::Command);
    ASSERT_TRUE(WaitFor([&] { return ended; }, 10000));
}

std::string WindowTest::LinkPath(const std::string& portName) const {
    return (tolvex_paths::RuntimeDirectory() / portName).string();
}

QString WindowTest::RowText(int row, int column) const {
    QAbstractItemModel* rows = window->PortList().model();
    return rows->index(row, column).data().toString();
}

int WindowTest::RowCount() const {
    return window->PortList().model()->rowCount();
}
