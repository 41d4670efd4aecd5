// SPDX-License-Identifier: GPL-3.0-or-later
#include "CSerialEventRouter.h"

#include "CDataPump.h"
#include "CEngineContext.h"
#include "CRegistryStore.h"
#include "CTelComEngine.h"
#include "CTelComPort.h"
#include "CUserNotifier.h"
#include "CVSPDataEx.h"
#include "LineEventValues.h"
#include "PortDevice.h"
#include "SerialLine.h"
#include "TelnetProtocol.h"

// A control signal the application switches and the peer follows with a SET-CONTROL command.
struct CSerialEventRouter::ControlSignal {
    const char* name; // as in the event's name: "OnRTS"
    int onValue;
    int offValue;
    int32_t CVSPDataEx::ApplicationLines::*line; // where the level is kept; nullptr when it is not
};

namespace {

using ControlSignal = CSerialEventRouter::ControlSignal;

constexpr ControlSignal RtsSignal{"OnRTS", telnet::CONTROL_RTS_ON, telnet::CONTROL_RTS_OFF,
                                  &CVSPDataEx::ApplicationLines::rts};
constexpr ControlSignal DtrSignal{"OnDTR", telnet::CONTROL_DTR_ON, telnet::CONTROL_DTR_OFF,
                                  &CVSPDataEx::ApplicationLines::dtr};
constexpr ControlSignal BreakSignal{"OnBreak", telnet::CONTROL_BREAK_ON, telnet::CONTROL_BREAK_OFF, nullptr};

// Sends one COM-PORT-OPTION command: SET-BAUDRATE takes the whole value, the others its low byte.
void SendCommand(CVSPDataEx& port, int command, int value) {
    port.TelCom().SendComPortCommand(command, static_cast<uint32_t>(value), static_cast<uint8_t>(value));
}

} // namespace

int ParityValueOf(serial::Parity parity) {
    const int code = static_cast<int>(parity);
    return parity >= serial::Parity::None && parity <= serial::Parity::Space ? code + 1 : 0;
}

int FlowValueOf(const serial::FlowControl& flow) {
    return flow.ctsOutput ? telnet::CONTROL_FLOW_HARDWARE : telnet::CONTROL_FLOW_NONE;
}

int StopSizeOf(serial::StopBits stopBits) {
    switch (stopBits) {
    case serial::StopBits::One:
        return telnet::STOPSIZE_ONE;
    case serial::StopBits::OneAndHalf:
        return telnet::STOPSIZE_ONE_AND_HALF;
    case serial::StopBits::Two:
        return telnet::STOPSIZE_TWO;
    default:
        return 0;
    }
}

CSerialEventRouter::CSerialEventRouter(CEngineContext& context, CDataPump& pump)
    : m_context(context), m_pump(pump) {}

bool CSerialEventRouter::Forwards(const CVSPDataEx& port) {
    return port.TelComUse && port.SockState() == VSP_SOCKET_CONNECTED;
}

bool CSerialEventRouter::HasApplicationFormat(const CVSPDataEx& port) {
    return port.Device() && port.Device()->HasApplicationFormat();
}

void CSerialEventRouter::TapLineEvent(CVSPDataEx& port, const char* kind,
                                      const std::function<QJsonObject()>& values) {
    if (port.Tap().Listened())
        port.Tap().LineEvent(kind, values());
}

void CSerialEventRouter::OnOpenClose(int id, bool opened) {
    if (CVSPDataEx* port = m_context.Find(id)) {
        FollowOpenClose(*port, opened);
        TapLineEvent(*port, opened ? "opened" : "closed", [] { return QJsonObject(); });
    }
    m_pump.RequestPass(id);
}

void CSerialEventRouter::FollowMissedOpen(CVSPDataEx& port) {
    FollowOpenClose(port, true);
}

void CSerialEventRouter::FollowOpenClose(CVSPDataEx& port, bool opened) {
    // A stopped port stays stopped, link closed, until Start, whatever its applications do; Start takes
    // the open state from the device itself.
    const bool stopped = port.VspState() == VSP_STOP;
    if (opened) {
        if (!stopped)
            port.SetVspState(VSP_OPENED);
        port.Trace().Text("VSP is opened.\r\n");
        if (!stopped && port.Sync && port.SockState() == VSP_SOCKET_NOT_CONNECTED)
            port.Link().CreateSocket();
        if (port.TelComUse)
            SendPortStateToVsp(port);
        // A converter preset otherwise must follow the application from its first open, also when the
        // application's settings equal what the port had before.
        if (Forwards(port))
            SendPortStateToNet(port);
    } else {
        if (!stopped)
            port.SetVspState(VSP_CLOSED);
        port.Trace().Text("VSP is closed.\r\n");
        if (!stopped && port.Sync)
            m_context.LinkStates().TakeLinkDown(port);
    }
    m_context.UpdateRow(port);
}

void CSerialEventRouter::OnBaudRate(int id, int baud) {
    CVSPDataEx* port = m_context.Find(id);
    if (!port)
        return;
    port->Trace().Text("OnBaudRate [%d]\r\n", baud);
    if (Forwards(*port)) {
        port->Trace().Text("[TELCOM] VSP->TCP OnBaudRate [%d]\r\n", baud);
        SendCommand(*port, CTelComEngine::SET_BAUDRATE, baud);
    }
    m_context.UpdateRow(*port);
    TapLineEvent(*port, "baud_rate", [baud] { return QJsonObject{{"baud", baud}}; });
}

void CSerialEventRouter::OnLineControl(int id, serial::StopBits stopBits, serial::Parity parity,
                                       int dataBits) {
    CVSPDataEx* port = m_context.Find(id);
    if (!port)
        return;
    CDataTrace& trace = port->Trace();
    trace.Text("OnLineControl StpBts:0x%X, Prty:0x%X, WrdLen:0x%X \r\n", static_cast<int>(stopBits),
               static_cast<int>(parity), dataBits);
    // The data bits and parity a pseudo-terminal reports are always 8 and none: they go to the peer only
    // when an application set its own through the preload library. A port whose device is made anew has
    // none, and the line format chosen for the far end applies again.
    const bool applicationFormat = HasApplicationFormat(*port);
    const bool farEndAgain = !applicationFormat && m_applicationFormats.erase(id) > 0;
    if (applicationFormat)
        m_applicationFormats.insert(id);
    if (Forwards(*port)) {
        const int dataSize = applicationFormat ? dataBits : farEndAgain ? FarEndDataBitsToSend(*port) : 0;
        if (dataSize != 0) {
            trace.Text("[TELCOM] VSP->TCP OnLineControl DataSize [%d]\r\n", dataSize);
            SendCommand(*port, CTelComEngine::SET_DATASIZE, dataSize);
        }
        const int parityValue = applicationFormat ? ParityValueOf(parity)
                                : farEndAgain     ? FarEndParityToSend(*port)
                                                  : 0;
        if (parityValue != 0) {
            trace.Text("[TELCOM] VSP->TCP OnLineControl Parity [%d]\r\n", parityValue);
            SendCommand(*port, CTelComEngine::SET_PARITY, parityValue);
        }
        if (const int stopSize = StopSizeOf(stopBits)) {
            trace.Text("[TELCOM] VSP->TCP OnLineControl StopBit [%d]\r\n", stopSize);
            SendCommand(*port, CTelComEngine::SET_STOPSIZE, stopSize);
        }
    }
    m_context.UpdateRow(*port);
    TapLineEvent(*port, "line_control",
                 [=] { return line_event_values::LineControl(stopBits, parity, dataBits); });
}

void CSerialEventRouter::OnFlowControl(int id, const serial::FlowControl& flow) {
    CVSPDataEx* port = m_context.Find(id);
    if (!port) {
        m_pump.RequestPass(id);
        return;
    }
    // A pseudo-terminal has no XON/XOFF limits to tell: they read as 0.
    port->Trace().Text("Flow control changed to CHSh:0x%X, FR:0x%X, XOnL:0x%X, XOffL:0x%X \r\n",
                       flow.HandshakeWord(), flow.FlowReplaceWord(), 0, 0);
    // The converter's own flow control is the application's only when it set its format through the
    // preload library; XON/XOFF is done by the kernel on our side either way.
    if (Forwards(*port) && HasApplicationFormat(*port)) {
        const int value = FlowValueOf(flow);
        port->Trace().Text("[TELCOM] VSP->TCP OnFlowControl [%d]\r\n", value);
        SendCommand(*port, CTelComEngine::SET_CONTROL, value);
    }
    m_context.UpdateRow(*port);
    TapLineEvent(*port, "flow_control", [flow] { return line_event_values::FlowControl(flow); });
    m_pump.RequestPass(id);
}

void CSerialEventRouter::OnRTS(int id, bool on) {
    if (CVSPDataEx* port = m_context.Find(id)) {
        FollowControlSignal(*port, on, RtsSignal);
        TapLineEvent(*port, "rts", [on] { return QJsonObject{{"level", on}}; });
    }
    m_pump.RequestPass(id);
}

void CSerialEventRouter::OnDTR(int id, bool on) {
    if (CVSPDataEx* port = m_context.Find(id)) {
        FollowControlSignal(*port, on, DtrSignal);
        TapLineEvent(*port, "dtr", [on] { return QJsonObject{{"level", on}}; });
    }
    m_pump.RequestPass(id);
}

void CSerialEventRouter::OnBreak(int id, bool on) {
    if (CVSPDataEx* port = m_context.Find(id)) {
        FollowControlSignal(*port, on, BreakSignal);
        TapLineEvent(*port, "break", [on] { return QJsonObject{{"level", on}}; });
    }
}

void CSerialEventRouter::OnDeviceReady(int id) {
    m_pump.RequestPass(id);
}

void CSerialEventRouter::OnProgramFound(int id) {
    if (CVSPDataEx* port = m_context.Find(id))
        m_context.UpdateRow(*port);
}

void CSerialEventRouter::FollowControlSignal(CVSPDataEx& port, bool on, const ControlSignal& signal) {
    const int level = on ? 1 : 0;
    port.Trace().Text("%s [%d]\r\n", signal.name, level);
    if (Forwards(port)) {
        port.Trace().Text("[TELCOM] VSP->TCP %s [%d]\r\n", signal.name, level);
        SendCommand(port, CTelComEngine::SET_CONTROL, on ? signal.onValue : signal.offValue);
    }
    if (signal.line != nullptr)
        port.SetAppLine(signal.line, level);
}

void CSerialEventRouter::SendPortStateToNet(CVSPDataEx& port) {
    if (!port.TelComUse)
        return;
    PortDevice* device = port.Device();
    const bool opened = device && device->IsOpened();
    CDataTrace& trace = port.Trace();

    // The lines first, each traced after its command; the settings after them, each traced before.
    if (opened) {
        const int dtr = device->GetDTR() ? telnet::CONTROL_DTR_ON : telnet::CONTROL_DTR_OFF;
        SendCommand(port, CTelComEngine::SET_CONTROL, dtr);
        trace.Text("[TELCOM] send_port_state_to_net [DTR %d 8:ON, 9:OFF] TELCOM_SET_CONTROL [%X]\r\n", dtr,
                   dtr);
        const int rts = device->GetRTS() ? telnet::CONTROL_RTS_ON : telnet::CONTROL_RTS_OFF;
        SendCommand(port, CTelComEngine::SET_CONTROL, rts);
        trace.Text("[TELCOM] send_port_state_to_net [RTS %d 11:ON, 12:OFF] TELCOM_SET_CONTROL [%X]\r\n", rts,
                   rts);
    }

    struct Setting {
        int command;
        int value; // 0: nothing to send
        const char* trace;
    };
    // Rate and stop bits are the open application's. The data bits and parity are those an application
    // set through the preload library, which stay with the port from one open to the next, and so is the
    // flow control; otherwise they are the user's line format for the far end. Either goes at every
    // link-up, open or not; with neither the converter keeps its own.
    const bool applicationFormat = HasApplicationFormat(port);
    const Setting settings[] = {
        {CTelComEngine::SET_BAUDRATE, opened ? device->GetBaudRate() : 0,
         "[TELCOM] send_port_state_to_net TELCOM_SET_BAUD [%d]\r\n"},
        {CTelComEngine::SET_DATASIZE, applicationFormat ? device->GetDataBits() : FarEndDataBitsToSend(port),
         "[TELCOM] send_port_state_to_net TELCOM_SET_DATA_SIZE [%d]\r\n"},
        {CTelComEngine::SET_PARITY,
         applicationFormat ? ParityValueOf(device->GetParity()) : FarEndParityToSend(port),
         "[TELCOM] send_port_state_to_net TELCOM_SET_PARITY [%d 1:NONE, 2:ODD, 3:EVEN, 4:MARK, 5:SPACE]\r\n"},
        {CTelComEngine::SET_STOPSIZE, opened ? StopSizeOf(device->GetStopBits()) : 0,
         "[TELCOM] send_port_state_to_net TELCOM_SET_STOPSIZE [%d 1:1, 2:2, 3:1.5]\r\n"},
        {CTelComEngine::SET_CONTROL, applicationFormat ? FlowValueOf(device->GetFlowControl()) : 0,
         "[TELCOM] send_port_state_to_net TELCOM_SET_CONTROL [%d 1:NONE, 3:HARDWARE]\r\n"},
    };
    for (const Setting& setting : settings) {
        if (setting.value == 0)
            continue;
        trace.Text(setting.trace, setting.value);
        SendCommand(port, setting.command, setting.value);
    }
}

void CSerialEventRouter::SendPortStateToVsp(CVSPDataEx& port) {
    PortDevice* device = port.Device();
    if (!device)
        return;
    struct Line {
        const char* name;
        int32_t CTelComPort::PeerModemLines::*level;
        bool (PortDevice::*set)(bool on);
    };
    static constexpr Line Lines[] = {
        {"DSR", &CTelComPort::PeerModemLines::dsr, &PortDevice::SetDSR},
        {"CTS", &CTelComPort::PeerModemLines::cts, &PortDevice::SetCTS},
        {"DCD", &CTelComPort::PeerModemLines::dcd, &PortDevice::SetDCD},
    };
    const CTelComPort::PeerModemLines& levels = port.TelCom().PeerLines();
    for (const Line& line : Lines) {
        (device->*line.set)(levels.*line.level != 0);
        port.Trace().Text("[TELCOM] send_port_state_to_vsp Set%s [%d]\r\n", line.name, levels.*line.level);
    }
}

bool CSerialEventRouter::ApplyStrictBaudrate(CVSPDataEx& port) {
    const bool succeeded = port.Device() && port.Device()->SetStrictBaudRate(port.StrictBaudrate != 0);
    port.PortLog().WriteSystemText("SetStrictBaudrate : [%s] [%s]\r\n", port.StrictBaudrate ? "ON" : "OFF",
                                   succeeded ? "SUCCESS" : "FAIL");
    return succeeded;
}

bool CSerialEventRouter::SetStrictBaudrate(bool on, CVSPDataEx& port) {
    port.StrictBaudrate = on ? 1 : 0;
    m_context.Store().SavePort(port);
    if (!port.HoldsPort())
        return true;
    const bool applied = ApplyStrictBaudrate(port);
    m_context.UpdateRow(port);
    return applied;
}
