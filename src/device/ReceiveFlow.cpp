// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReceiveFlow.h"

#include "CVsportax1.h"
#include "SerialLineCodes.h"

bool ReceiveFlowHeld(CVsportax1& device) {
    if ((device.GetHandshake() & serial::DtrHandshakeBit) && device.GetDTR() == 0)
        return true;
    return (device.GetFlowReplace() & serial::RtsHandshakeBit) && device.GetRTS() == 0;
}
