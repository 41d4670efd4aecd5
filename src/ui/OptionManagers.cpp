// SPDX-License-Identifier: GPL-3.0-or-later
#include "OptionManagers.h"

#include "CByPassDlg.h"
#include "CLogDlg.h"
#include "CMainWindow.h"
#include "CStrictBaudrateDlg.h"

#include <memory>

namespace {

template <typename Dialog> CMainWindow::ManagerFactory FactoryOf(CMainWindow& window, CRegistryStore& store) {
    return [&window, &store](QWidget* parent) {
        return std::make_unique<Dialog>(window.Engine(), store, parent);
    };
}

} // namespace

void InstallOptionManagers(CMainWindow& window, CRegistryStore& store) {
    window.SetManager(CMainWindow::Manager::Bypass, FactoryOf<CByPassDlg>(window, store));
    window.SetManager(CMainWindow::Manager::Log, FactoryOf<CLogDlg>(window, store));
    window.SetManager(CMainWindow::Manager::Baudrate, FactoryOf<CStrictBaudrateDlg>(window, store));
}
