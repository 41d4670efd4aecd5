// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortDevice.h"
#include "SerialLine.h"

#include <QJsonObject>

#include <functional>

#include <set>
#include <string>

class CDataPump;
class CEngineContext;
class CVSPDataEx;

// Follows what the application does with its port: records and logs each event, tells it to a monitor
// of the port, starts and stops the link with the port's open and close when Sync is on, and on Telnet COM
// ports forwards the settings and signals to the peer while the link is connected. Events that may let
// bytes move have the data pump look at the port again.
class CSerialEventRouter : public PortDeviceEvents {
public:
    CSerialEventRouter(CEngineContext& context, CDataPump& pump);

    void OnOpenClose(int id, bool opened) override;
    void OnBaudRate(int id, int baud) override;
    void OnLineControl(int id, serial::StopBits stopBits, serial::Parity parity, int dataBits) override;
    void OnFlowControl(int id, const serial::FlowControl& flow) override;
    void OnRTS(int id, bool on) override;
    void OnDTR(int id, bool on) override;
    void OnBreak(int id, bool on) override;
    void OnDeviceReady(int id) override;
    void OnProgramFound(int id) override;

    // An application opened the port before the port was listed, so its open event found no port: the
    // port follows the open now, as it would have then.
    void FollowMissedOpen(CVSPDataEx& port);

    // The application's current settings and signals and the line format chosen for the far end to the
    // peer, when a link comes up and when an application opens the port.
    void SendPortStateToNet(CVSPDataEx& port);
    // The modem lines the peer last reported to the application, when it opens the port.
    void SendPortStateToVsp(CVSPDataEx& port);

    // Baud-rate emulation on or off for the port, stored; false when the port's device refused it.
    bool SetStrictBaudrate(bool on, CVSPDataEx& port);
    // Applies the port's StrictBaudrate to its device and logs the outcome; false when the call
    // failed. Shows nothing: callers on other threads report the failure themselves.
    static bool ApplyStrictBaudrate(CVSPDataEx& port);

    struct ControlSignal;

private:
    void FollowOpenClose(CVSPDataEx& port, bool opened);
    // The shared course of OnRTS, OnDTR and OnBreak: trace, forward while connected, keep the level.
    void FollowControlSignal(CVSPDataEx& port, bool on, const ControlSignal& signal);
    // Tells a monitor of the port what the application did with its line; `values` are worked out only
    // when one listens.
    static void TapLineEvent(CVSPDataEx& port, const char* kind, const std::function<QJsonObject()>& values);
    // Forwarding to the peer applies only on Telnet COM ports whose link is connected.
    static bool Forwards(const CVSPDataEx& port);
    // An application set its own line format through the preload library; it stays with the port.
    static bool HasApplicationFormat(const CVSPDataEx& port);

    CEngineContext& m_context;
    CDataPump& m_pump;
    // Ports whose application's own format was last passed on.
    std::set<int> m_applicationFormats;
};

// SET-STOPSIZE value of stop bits: 1 one, 3 one and a half, 2 two; 0 for a value outside the enumeration.
int StopSizeOf(serial::StopBits stopBits);
// SET-PARITY value of a parity: 1 none, 2 odd, 3 even, 4 mark, 5 space; 0 for a value outside the
// enumeration.
int ParityValueOf(serial::Parity parity);
// SET-CONTROL flow-control value of the application's flow control: 3 hardware when its output waits for
// CTS, else 1 none.
int FlowValueOf(const serial::FlowControl& flow);
