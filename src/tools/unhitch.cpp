// SPDX-License-Identifier: GPL-3.0-or-later
// Unregisters the port control held in the folder given as the first argument. A failed start is told on
// standard error: the tool has no window to show it in.
#include "ProgramStart.h"
#include "ToolCommands.h"

int main(int argc, char** argv) {
    ReportFailedStart(
        StartAndWait(ControlUnregistrationCommand(FolderArgument(argc, argv)), StartedConsole::None), stderr);
    return 0;
}
