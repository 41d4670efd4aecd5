// SPDX-License-Identifier: GPL-3.0-or-later
// Removes the virtual port driver, then installs it again. The removal shares the tool's terminal, so what
// it says is seen; the installation runs only after a removal that started and ended.
#include "ProgramStart.h"
#include "ToolCommands.h"

int main() {
    const int removal = StartAndWait(DriverRemovalCommand(), StartedConsole::Shared);
    ReportFailedStart(removal, stdout);
    if (removal == 0)
        ReportFailedStart(StartAndWait(DriverInstallCommand(), StartedConsole::None), stdout);
    return 0;
}
