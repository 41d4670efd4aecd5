// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortDevice.h"
#include "WaitFor.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct PortEvent {
    std::string kind;
    std::vector<int> values;
    bool operator==(const PortEvent&) const = default;
};

// Keeps every event a port raises, and notes any raised off the thread that made the recorder.
// Values as the port's trace prints them: levels 1 and 0, stop bits and parity by their numbers, flow
// control as its handshake and flow-replacement words.
class RecordingEvents : public PortDeviceEvents {
public:
    void OnOpenClose(int id, bool opened) override { Add(id, {"OpenClose", {opened}}); }
    void OnBaudRate(int id, int baud) override { Add(id, {"BaudRate", {baud}}); }
    void OnLineControl(int id, serial::StopBits stopBits, serial::Parity parity, int dataBits) override {
        Add(id, {"LineControl", {static_cast<int>(stopBits), static_cast<int>(parity), dataBits}});
    }
    void OnFlowControl(int id, const serial::FlowControl& flow) override {
        Add(id, {"FlowControl", {flow.HandshakeWord(), flow.FlowReplaceWord()}});
    }
    void OnRTS(int id, bool on) override { Add(id, {"RTS", {on}}); }
    void OnDTR(int id, bool on) override { Add(id, {"DTR", {on}}); }
    void OnBreak(int id, bool on) override { Add(id, {"Break", {on}}); }
    void OnDeviceReady(int id) override { Add(id, {"DeviceReady", {}}); }
    void OnProgramFound(int id) override { Add(id, {"ProgramFound", {}}); }

    int Count(const PortEvent& event) const;
    int CountKind(const std::string& kind) const;
    std::vector<PortEvent> log;
    std::vector<int> ids;
    bool raisedOffThread = false;

private:
    void Add(int id, PortEvent event);
    std::thread::id m_thread = std::this_thread::get_id();
};

// One end of the link used exactly as a serial program uses it: open, tcsetattr, read, write, close.
class Application {
public:
    explicit Application(const std::string& path);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Close();
    // Raw 8N1 at `speed` (a termios B constant), plus extra control flags and input flags.
    bool MakeRaw(unsigned speed, unsigned extraCflag = 0, unsigned extraIflag = 0);
    bool Send(const std::string& bytes);
    // Reads exactly `count` bytes, or what arrived before the deadline.
    std::string Receive(std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Bytes waiting to be read right now.
    int Waiting() const;

private:
    int m_fd;
};

std::string AllByteValues();
