// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReceiveFlow.h"

#include "PortDevice.h"

// Either handshake holds the flow alone: with both on, DTR off holds it even while RTS is on.
bool ReceiveFlowHeld(PortDevice& device) {
    const serial::FlowControl flow = device.GetFlowControl();
    return (flow.dtrInput && !device.GetDTR()) || (flow.rtsInput && !device.GetRTS());
}
