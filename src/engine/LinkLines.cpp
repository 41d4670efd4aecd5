// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkLines.h"

#include "CVSPDataEx.h"
#include "PortDevice.h"

#include <sys/ioctl.h>

void FollowLinkWithLines(CVSPDataEx& port) {
    PortDevice* device = port.Device();
    if (!device)
        return;
    const LinkState state = port.SockState().State();
    // A UDP port has no connection, so an open socket stands for a link that is up.
    const bool up = state == LinkState::Connected || state == LinkState::UdpOpen;
    if (port.TelComUse) {
        // While the link is up, the lines are left to what the converter reports. Only a down link
        // clears them.
        if (!up)
            device->SetLineInputs(0);
        return;
    }
    device->SetLineInputs(up ? TIOCM_CTS | TIOCM_DSR | TIOCM_CAR : 0);
}
