// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QProcessEnvironment>

#include <functional>
#include <string>

// Real far ends and serial applications for the tests of Telnet COM ports: access servers (ser2net, and
// pyserial's own server) on loopback, the pseudo-terminal pair a server serves, and serial applications
// run under the preload library.

// Seen in the kernel's socket table rather than by connecting, so the server opens no session for it. A
// server that listens on every address (as pyserial's example does) is reached on loopback too.
bool ListensOnLoopback(int port);

// Two pseudo-terminals joined by socat: what is written to one end is read at the other, and each end
// keeps its own line settings.
class JoinedTerminals {
public:
    ~JoinedTerminals();
    bool Start(const std::string& folder);
    const std::string& EndA() const { return m_endA; }
    const std::string& EndB() const { return m_endB; }

private:
    QProcess m_socat;
    std::string m_endA, m_endB;
};

// What ser2net runs with.
struct Ser2netSetup {
    std::string lineFormat = "9600n81";
    // More than one lets a test look at the server's settings beside the program's connection.
    int maxConnections = 1;
};

// ser2net in the foreground with a configuration of its own, serving `device` with RFC 2217 on
// 127.0.0.1: no system service is touched.
class AccessServer {
public:
    AccessServer(const std::string& configPath, int port, const std::string& device,
                 const Ser2netSetup& setup);
    ~AccessServer();
    bool Start();
    bool Stop();

private:
    std::string m_configPath;
    int m_port;
    QProcess m_process;
};

// The value of the access server's answer to `command` in what it sent; -1 when there is none.
int AnswerValue(const std::string& received, int command);

// A program that talks a line at a time: the tests write commands to it and read the lines it writes.
class LineProcess {
public:
    LineProcess() = default;
    ~LineProcess();
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    void Start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    // The next line it writes; empty when none came in time.
    std::string Line(int timeoutMs = 20000);
    // Reads lines until one begins with `prefix`; that line, empty when none came in time.
    std::string LineStartingWith(const std::string& prefix, int timeoutMs = 20000);
    // Repeats `act` until the program writes a line; that line, empty when none came in time.
    std::string LineWhileRepeating(const std::function<void()>& act);
    void Tell(const std::string& command);
    std::string Ask(const std::string& command);
    bool Ended(int timeoutMs = 20000);
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
};

// pyserial's RFC 2217 access server over its loopback device, on 127.0.0.1 at `port` (see
// helpers/ComPortServer.py for what it says and takes).
class PyserialAccessServer : public LineProcess {
public:
    bool Start(int port);
    // Makes the named modem inputs ("CTS DSR RI CD") the active ones.
    void SetLines(const std::string& names) { Tell("lines " + names); }
};
