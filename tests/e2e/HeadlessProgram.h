// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CVSPDataBasic.h"
#include "LoopbackKit.h"
#include "NotifySocket.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

std::size_t Occurrences(const std::string& text, const std::string& part);
// A process's resident memory in KiB, as the kernel reports it; -1 when it cannot be read.
long ResidentKiB(qint64 pid);

// Port settings the tests start from: a TCP client of 127.0.0.1, and a TCP server that logs its system log.
void TcpClientPort(CVSPDataBasic& port, const std::string& name, int peerPort);
void TcpServerPort(CVSPDataBasic& port, const std::string& name, int localPort);

// The real program, run headless on a home, configuration and runtime folder of its own.
class HeadlessTest : public ::testing::Test {
protected:
    HeadlessTest();

    void SetUp() override;
    void TearDown() override;

    // Saves a port in the store the program will read; `change` adjusts the defaults.
    void StorePort(const std::function<void(CVSPDataBasic&)>& change);
    // Saves ports 1 to count in one transaction; `change` adjusts the defaults of each by its number.
    void StorePorts(int count, const std::function<void(CVSPDataBasic&, int)>& change);
    int CountStoredPorts();

    // Starts `tolvex --headless` with the arguments.
    bool StartProgram(const QStringList& arguments = {});
    // The supervision period of the programs started from now on (TOLVEX_SUPERVISION_MS), so that a test
    // of what every pass does need not wait five seconds for each.
    void SetSupervisionPeriod(int periodMs) { m_supervisionPeriodMs = periodMs; }

    struct CommandResult {
        int exitCode = -1; // -1 when it did not end in time or crashed
        std::string output;
        std::string errors;
    };
    // Runs `tolvex` with the arguments in the program's folders, beside the running program if any.
    CommandResult RunCommand(const QStringList& arguments, int timeoutMs = 20000);
    // The same in another environment.
    CommandResult RunCommandIn(const QProcessEnvironment& environment, const QStringList& arguments,
                               int timeoutMs = 20000);
    // The status object of a port, from `tolvex status NAME --json`; empty when there is none.
    QJsonObject StatusOf(const std::string& name);
    // Its link's state ("connected", "listening", ...).
    std::string LinkState(const std::string& name);
    // SIGTERM, then the exit code; -1 when the program did not end in time or crashed.
    int StopProgram() { return StopProgram(SIGTERM); }
    int StopProgram(int signalNumber);
    // The exit code of a program that ends by itself; -1 when it did not end in time or crashed.
    int ExitCode();
    // What the program wrote to standard error so far (it is passed on to the test's own as well).
    std::string ErrorOutput();

    // Connects to the program's TCP server port, again while the connection is refused (the port may not
    // listen yet, or again), until the port's system log tells of `count` clients in all; a closed
    // descriptor when that did not happen in time.
    Descriptor ConnectAsClient(const std::string& portName, int localPort, std::size_t count);

    std::string RuntimeFolder() const;
    std::string StoreFile() const;
    std::string LogFolder() const;

    // The stored configuration of a port; false when the store has no such port.
    bool ReadStoredPort(const std::string& portName, CVSPDataBasic& port);

    std::string LinkPath(const std::string& portName) const;
    std::string PortDirectory() const;
    std::string ControlSocketPath() const;
    // Waits until the program tells the service manager it is ready: its stored ports are made and its
    // control socket takes requests.
    bool WaitUntilReady();
    bool WaitForLink(const std::string& portName) const;
    // The newest log of the prefix whose file name ends with the suffix ("_SYS.log", "_DATA.log").
    std::string LogText(const std::string& prefix, const std::string& suffix) const;

    QProcessEnvironment ProgramEnvironment() const;

    QTemporaryDir m_home;
    QProcess m_program;
    // The creation block of this test's program: a name of its own, so that parallel runs never meet.
    const std::string m_creationBlockName;
    std::string m_errorOutput;
    // What the program tells the service manager (NOTIFY_SOCKET).
    NotifySocket m_serviceManager;
    int m_supervisionPeriodMs = 0;

private:
    // Takes what the program wrote since the last call into m_errorOutput and passes it on.
    void CollectErrorOutput();
};
