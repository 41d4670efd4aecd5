// SPDX-License-Identifier: GPL-3.0-or-later
// Removes the virtual port driver.
#include "ProgramStart.h"
#include "ToolCommands.h"

int main() {
    ReportFailedStart(StartAndWait(DriverRemovalCommand(), StartedConsole::None), stdout);
    return 0;
}
