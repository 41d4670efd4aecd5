/*
 * Reports whether DTR or RTS handshake currently holds incoming data back.
 */
#include "ReceiveFlow.h"

#include "CVsportax1.h"

bool ReceiveFlowHeld(CVsportax1& device) {
    if ((device.GetHandshake() & HANDSHAKE_DTR) && device.GetDTR() == 0)
        return true;
    return (device.GetFlowReplace() & FLOW_REPLACE_RTS) && device.GetRTS() == 0;
}
