// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortView.h"

#include "CVSPDataEx.h"
#include "PortDevice.h"

PortView PortViewOf(CVSPDataEx& port) {
    PortView view;
    view.settings = port.Settings();
    view.running = port.VspState() != VSP_STOP;
    view.linkClosed = port.SockState() == VSP_SOCKET_NOT_CONNECTED || port.SockState() == VSP_SOCKET_ERROR;
    view.status = port.ShownStatus();
    view.counters = port.Side().counters;
    view.portToNetQueued = port.Side().PortToNetQueued();
    view.netToPortQueued = port.Side().NetToPortQueued();
    if (PortDevice* device = port.Device()) {
        view.lineSettings =
            SerialSettingsText(device->IsOpened(), 0, device->GetBaudRate(), device->GetParity(),
                               device->GetDataBits(), device->GetStopBits(), device->GetFlowControl());
        // The row is made again once the program is known: the list never waits for the lookup.
        if (device->IsProgramKnown())
            view.program = device->GetProgramName();
    }
    return view;
}
