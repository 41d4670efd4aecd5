// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SerialLine.h"

#include <memory>
#include <string>

// What a port device tells its owner, raised on the device's thread. `portId` is the id the owner gave
// the device when it made it (the port's id in the engine's table).
class PortDeviceEvents {
public:
    virtual ~PortDeviceEvents() = default;
    virtual void OnOpenClose(int portId, bool opened) = 0;
    virtual void OnBaudRate(int portId, int baud) = 0;
    virtual void OnLineControl(int portId, serial::StopBits stopBits, serial::Parity parity,
                               int dataBits) = 0;
    virtual void OnFlowControl(int portId, const serial::FlowControl& flow) = 0;
    virtual void OnRTS(int portId, bool on) = 0;
    virtual void OnDTR(int portId, bool on) = 0;
    virtual void OnBreak(int portId, bool on) = 0;
    // The application wrote bytes, or the port can take bytes again after a Write took less than offered:
    // the data pump has work. Lets an idle port cost nothing.
    virtual void OnDeviceReady(int portId) = 0;
    // The program that opened the port has been looked up: GetProgramName answers without waiting.
    virtual void OnProgramFound(int portId) = 0;
};

// The device behind one serial port: the end the program drives of what an application opens as a
// serial port. Every operation may be called from one job thread while the device's own thread runs.
class PortDevice {
public:
    virtual ~PortDevice() = default;

    // Makes a new port under `name`, or takes over the serial device a user linked there; false when the
    // device already holds a port or cannot take this one (it then holds nothing new).
    virtual bool Create(const std::string& name) = 0;
    virtual bool Attach(const std::string& name) = 0;
    // Gives the port up; false when the device held none.
    virtual bool Delete() = 0;
    virtual bool HoldsPort() = 0;
    // Paces the bytes to and from the application at its baud rate; false when the device holds no port.
    virtual bool SetStrictBaudRate(bool on) = 0;
    virtual bool IsOpened() = 0;
    virtual int GetInCount() = 0;
    // Copies up to `length` bytes the application wrote; returns the count.
    virtual int Read(unsigned char* buffer, int length) = 0;
    // Delivers bytes to the application; returns the count taken (0..length).
    virtual int Write(const unsigned char* data, int length) = 0;
    // Drops what the application wrote and Read has not handed out yet, read ahead or still in the device;
    // returns the count dropped. Settings changes met meanwhile are raised as usual.
    virtual int DiscardInput() = 0;
    // The modem inputs one at a time, as the far end shows them; false when the device refused.
    virtual bool SetDSR(bool on) = 0;
    virtual bool SetCTS(bool on) = 0;
    virtual bool SetDCD(bool on) = 0;
    virtual bool SetRING(bool on) = 0;
    // The modem inputs an application reads through the serial preload library (TIOCM_CTS, TIOCM_DSR,
    // TIOCM_CAR, TIOCM_RNG; a set bit is an active line). A change wakes the application waiting for it.
    virtual bool SetLineInputs(int lines) = 0;
    // True once an application has set its line format through the serial preload library, which stays
    // with the port from one open to the next: data bits and parity are then its own, not the pty's 8 and
    // none.
    virtual bool HasApplicationFormat() = 0;
    virtual int GetBaudRate() = 0;
    virtual int GetDataBits() = 0;
    virtual serial::Parity GetParity() = 0;
    virtual serial::StopBits GetStopBits() = 0;
    virtual serial::FlowControl GetFlowControl() = 0;
    virtual bool GetRTS() = 0;
    virtual bool GetDTR() = 0;
    // The program holding the port; found once per open, away from the caller's thread, and waited for
    // when asked before it is known (see IsProgramKnown).
    virtual std::string GetProgramName() = 0;
    // The process id of the program GetProgramName names; 0 when none holds the port.
    virtual int GetProgramId() = 0;
    // True when GetProgramName and GetProgramId answer without waiting; OnProgramFound tells when it
    // becomes so after an open.
    virtual bool IsProgramKnown() = 0;
};

// The pseudo-terminal device: ports are links named after the port in `portDirectory`.
std::unique_ptr<PortDevice> MakePtyPort(int portId, PortDeviceEvents& events,
                                        const std::string& portDirectory);
