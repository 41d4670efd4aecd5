// SPDX-License-Identifier: GPL-3.0-or-later
#include "OptionManagers.h"

#include "CByPassDlg.h"
#include "CLogDlg.h"
#include "CMainWindow.h"
#include "CStrictBaudrateDlg.h"

#include <memory>

namespace {

template <typename Dialog> CMainWindow::ManagerFactory FactoryOf(CMainWindow& window) {
    return [&window](QWidget* parent) { return std::make_unique<Dialog>(window.Control(), parent); };
}

} // namespace

void InstallOptionManagers(CMainWindow& window) {
    window.SetManager(CMainWindow::Manager::Bypass, FactoryOf<CByPassDlg>(window));
    window.SetManager(CMainWindow::Manager::Log, FactoryOf<CLogDlg>(window));
    window.SetManager(CMainWindow::Manager::Baudrate, FactoryOf<CStrictBaudrateDlg>(window));
}
