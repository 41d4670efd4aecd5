// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

// Events of a virtual port, raised on the GUI thread with the port's control id first.
class CVsportEvents {
public:
    virtual ~CVsportEvents() = default;
    virtual void OnOpenClose(int id, int opened) = 0;
    virtual void OnBaudRate(int id, int baud) = 0;
    virtual void OnLineControl(int id, int stopBits, int parity, int wordLength) = 0;
    virtual void OnFlowControl(int id, int handshake, int flowReplace, int xonLimit, int xoffLimit) = 0;
    virtual void OnRTS(int id, int level) = 0;
    virtual void OnDTR(int id, int level) = 0;
    virtual void OnBreak(int id, int on) = 0;
    // The application wrote bytes, or the port can take bytes again after a Write took less than offered:
    // the data pump has work. Lets an idle port cost nothing.
    virtual void OnDeviceReady(int id) = 0;
    // The program that opened the port has been looked up: GetProgramName answers without waiting.
    virtual void OnProgramFound(int id) = 0;
};

// One virtual serial port as the program drives it. BOOL results are 0 or 1. Every operation may be
// called from one job thread while the GUI thread runs.
class CVsportax1 {
public:
    virtual ~CVsportax1() = default;

    virtual int Create(const std::string& name) = 0;
    virtual int Attach(const std::string& name) = 0;
    virtual int Delete() = 0;
    virtual int IsPortValid() = 0;
    virtual int SetWiring(int a, int b, int c, int d) = 0;
    virtual int SetStrictBaudRate(int on) = 0;
    virtual int IsOpened() = 0;
    virtual int GetInCount() = 0;
    // Copies up to `length` bytes the application wrote; returns the count.
    virtual int Read(unsigned char* buffer, int length) = 0;
    // Delivers bytes to the application; returns the count taken (0..length).
    virtual int Write(const unsigned char* data, int length) = 0;
    // Drops what the application wrote and Read has not handed out yet, read ahead or still in the device;
    // returns the count dropped. Settings changes met meanwhile are raised as usual.
    virtual int DiscardInput() = 0;
    virtual int SetDSR(int level) = 0;
    virtual int SetCTS(int level) = 0;
    virtual int SetDCD(int level) = 0;
    virtual int SetRING(int level) = 0;
    // The modem inputs an application reads through the serial preload library (TIOCM_CTS, TIOCM_DSR,
    // TIOCM_CAR, TIOCM_RNG; a set bit is an active line). A change wakes the application waiting for it.
    virtual int SetLineInputs(int lines) = 0;
    // 1 once an application has set its line format through the serial preload library, which stays with
    // the port from one open to the next: data bits and parity are then its own, not the pty's 8 and none.
    virtual int HasApplicationFormat() = 0;
    virtual int GetBaudRate() = 0;
    virtual int GetDataBits() = 0;
    virtual int GetParity() = 0;      // codes in SerialLineCodes.h
    virtual int GetStopBits() = 0;    // 0 one, 1 one and a half, 2 two
    virtual int GetHandshake() = 0;   // bits in SerialLineCodes.h
    virtual int GetFlowReplace() = 0; // bits in SerialLineCodes.h
    virtual int GetRTS() = 0;
    virtual int GetDTR() = 0;
    // The program holding the port; found once per open, away from the caller's thread, and waited for
    // when asked before it is known (see IsProgramKnown).
    virtual std::string GetProgramName() = 0;
    // The process id of the program GetProgramName names; 0 when none holds the port.
    virtual int GetProgramId() = 0;
    // 1 when GetProgramName and GetProgramId answer without waiting; OnProgramFound tells when it becomes
    // so after an open.
    virtual int IsProgramKnown() = 0;
};

// The pseudo-terminal implementation: ports are links named after the port in `portDirectory`.
std::unique_ptr<CVsportax1> MakePtyPort(int controlId, CVsportEvents& events,
                                        const std::string& portDirectory);
