// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortView.h"

#include "CVSPDataEx.h"
#include "CVsportax1.h"

PortView PortViewOf(CVSPDataEx& port) {
    PortView view;
    view.settings = port.Settings();
    view.running = port.VspState != VSP_STOP;
    view.linkClosed = port.SockState == VSP_SOCKET_NOT_CONNECTED || port.SockState == VSP_SOCKET_ERROR;
    view.status = port.ShownStatus();
    view.counters = port.Counters;
    view.portToNetQueued = port.PortToNetQueued();
    view.netToPortQueued = port.NetToPortQueued();
    if (CVsportax1* control = port.Control()) {
        view.lineSettings =
            SerialSettingsText(control->IsOpened() == 1, 0, control->GetBaudRate(), control->GetParity(),
                               control->GetDataBits(), control->GetStopBits(), control->GetFlowReplace());
        // The row is made again once the program is known: the list never waits for the lookup.
        if (control->IsProgramKnown() == 1)
            view.program = control->GetProgramName();
    }
    return view;
}
