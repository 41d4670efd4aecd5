// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortDevice.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>
#include <utility>
#include <vector>

// Modem-line inputs in the order they were set, e.g. {"DSR", 1}.
using LineSets = std::vector<std::pair<std::string, int>>;

// A port device with what a pseudo-terminal cannot show: the application's modem lines, flow control and
// settings are set by the test; what the engine delivers to the application and every modem-line input it
// sets are recorded.
class PortDeviceDouble : public PortDevice {
public:
    // Asked by the job thread while the port is made.
    std::atomic<bool> opened = true;
    std::atomic<int> strictBaudRate = -1; // the last SetStrictBaudRate, 1 on and 0 off; -1 before any
    std::atomic<bool> acceptsStrictBaudRate = true;

    int baud = 9600, dataBits = 8;
    serial::Parity parity = serial::Parity::None;
    serial::StopBits stopBits = serial::StopBits::One;
    serial::FlowControl flow;
    bool dtr = true;
    bool rts = true;
    bool setResult = true;          // what every modem-line set returns
    int lineInputs = 0;             // the last SetLineInputs
    bool applicationFormat = false; // what HasApplicationFormat answers
    int bytesAccepted = INT_MAX;    // Write takes nothing once this many bytes were delivered
    int writeCalls = 0;
    bool programKnown = true;
    int programId = 0;
    int waitsForProgram = 0; // times the program was asked for while open and not known

    std::vector<unsigned char> delivered;
    LineSets lineSets;
    // What the application wrote and the engine has not read yet.
    std::string unread;

    std::string DeliveredText() const { return {delivered.begin(), delivered.end()}; }

    bool Create(const std::string&) override { return true; }
    bool Attach(const std::string&) override { return true; }
    bool Delete() override { return true; }
    bool HoldsPort() override { return true; }
    bool SetStrictBaudRate(bool on) override {
        strictBaudRate = on ? 1 : 0;
        return acceptsStrictBaudRate.load();
    }
    bool IsOpened() override { return opened; }
    int GetInCount() override { return static_cast<int>(unread.size()); }
    int Read(unsigned char* buffer, int length) override {
        const std::size_t count = std::min(unread.size(), static_cast<std::size_t>(length));
        unread.copy(reinterpret_cast<char*>(buffer), count);
        unread.erase(0, count);
        return static_cast<int>(count);
    }
    int DiscardInput() override {
        const int count = static_cast<int>(unread.size());
        unread.clear();
        return count;
    }
    int Write(const unsigned char* data, int length) override {
        ++writeCalls;
        const int room = std::max(0, bytesAccepted - static_cast<int>(delivered.size()));
        const int taken = std::min(length, room);
        delivered.insert(delivered.end(), data, data + taken);
        return taken;
    }
    bool SetDSR(bool on) override { return RecordSet("DSR", on); }
    bool SetCTS(bool on) override { return RecordSet("CTS", on); }
    bool SetDCD(bool on) override { return RecordSet("DCD", on); }
    bool SetRING(bool on) override { return RecordSet("RING", on); }
    bool SetLineInputs(int lines) override {
        lineInputs = lines;
        return true;
    }
    bool HasApplicationFormat() override { return applicationFormat; }
    int GetBaudRate() override { return baud; }
    int GetDataBits() override { return dataBits; }
    serial::Parity GetParity() override { return parity; }
    serial::StopBits GetStopBits() override { return stopBits; }
    serial::FlowControl GetFlowControl() override { return flow; }
    bool GetRTS() override { return rts; }
    bool GetDTR() override { return dtr; }
    // Until the program is known, the real port waits for its lookup when asked for it while open.
    std::string GetProgramName() override {
        CountWaitForProgram();
        return "terminal";
    }
    int GetProgramId() override {
        CountWaitForProgram();
        return programKnown ? programId : 0;
    }
    bool IsProgramKnown() override { return programKnown; }

private:
    void CountWaitForProgram() {
        if (opened && !programKnown)
            ++waitsForProgram;
    }
    bool RecordSet(const char* line, bool on) {
        lineSets.emplace_back(line, on ? 1 : 0);
        return setResult;
    }
};

// The same port made by the engine, driven as the application drives a serial port: each act sets what
// the port then reports and raises the event a serial port raises for it.
class DrivenPortDeviceDouble : public PortDeviceDouble {
public:
    DrivenPortDeviceDouble(int portId, PortDeviceEvents& events) : m_id(portId), m_events(events) {}

    int Id() const { return m_id; }
    // For a test that raises an event without the change behind it.
    PortDeviceEvents& Events() const { return m_events; }

    void Open() {
        opened = true;
        m_events.OnOpenClose(m_id, true);
    }
    void Close() {
        opened = false;
        m_events.OnOpenClose(m_id, false);
    }
    void FindProgram() {
        programKnown = true;
        m_events.OnProgramFound(m_id);
    }
    void SetBaud(int rate) {
        baud = rate;
        m_events.OnBaudRate(m_id, rate);
    }
    void SetFraming(serial::StopBits stop, serial::Parity parityNow, int bits) {
        stopBits = stop;
        parity = parityNow;
        dataBits = bits;
        m_events.OnLineControl(m_id, stop, parityNow, bits);
    }
    void SetDtr(bool on) {
        dtr = on;
        m_events.OnDTR(m_id, on);
    }
    void SetRts(bool on) {
        rts = on;
        m_events.OnRTS(m_id, on);
    }
    void Break(bool on) { m_events.OnBreak(m_id, on); }
    void WriteBytes(const std::string& bytes) {
        unread += bytes;
        m_events.OnDeviceReady(m_id);
    }

private:
    int m_id;
    PortDeviceEvents& m_events;
};
