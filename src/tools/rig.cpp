// SPDX-License-Identifier: GPL-3.0-or-later
// Installs the virtual port driver; -1 tells the setup program that the installer could not be started.
#include "ProgramStart.h"
#include "ToolCommands.h"

int main() {
    const int error = StartAndWait(DriverInstallCommand(), StartedConsole::None);
    ReportFailedStart(error, stdout);
    return error == 0 ? 0 : -1;
}
