// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConverterPeers.h"

#include "WaitFor.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

bool ListensOnLoopback(int port) {
    char loopback[32], anyAddress[32];
    // The table prints each address as its network-order bytes read as a native integer and the
    // port in host-order hex, so on a little-endian host port 8080 on loopback reads
    // 0100007F:1F90.
    std::snprintf(loopback, sizeof loopback, "%08X:%04X", htonl(INADDR_LOOPBACK), port);
    std::snprintf(anyAddress, sizeof anyAddress, "%08X:%04X", INADDR_ANY, port);
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        // The first four columns are slot, local end, remote end and state; the heading row
        // matches neither address, so it is passed over.
        fields >> slot >> local >> remote >> state;
        // 0A is the listening state, so a connected row on the same port does not count.
        if ((local == loopback || local == anyAddress) && state == "0A")
            return true;
    }
    return false;
}

JoinedTerminals::~JoinedTerminals() {
    m_socat.terminate();
    m_socat.waitForFinished(5000);
}

bool JoinedTerminals::Start(const std::string& folder) {
    m_endA = folder + "/A";
    m_endB = folder + "/B";
    // Each pty address makes a raw pseudo-terminal with echo off and a symbolic link at the given
    // path, so tests open fixed names rather than numbered terminals.
    m_socat.start("socat", {"-d", "-d", QString::fromStdString("pty,raw,echo=0,link=" + m_endA),
                            QString::fromStdString("pty,raw,echo=0,link=" + m_endB)});
    // A started socat is not enough; the call also waits until both link paths exist.
    return m_socat.waitForStarted(5000) &&
           WaitFor([&] { return std::filesystem::exists(m_endA) && std::filesystem::exists(m_endB); });
}

AccessServer::AccessServer(const std::string& configPath, int port, const std::string& device,
                           const Ser2netSetup& setup)
    : m_configPath(configPath), m_port(port) {
    std::ofstream config(configPath);
    config << "%YAML 1.1\n---\n"
           << "connection: &rfc2217\n"
           << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
           << "  connector: serialdev," << device << "," << setup.lineFormat << ",local\n"
           << "  options:\n"
           << "    max-connections: " << setup.maxConnections << "\n";
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

AccessServer::~AccessServer() {
    // Stop runs only while ser2net still runs, so a server a test already stopped is not
    // terminated again.
    if (m_process.state() != QProcess::NotRunning)
        Stop();
}

bool AccessServer::Start() {
    m_process.start("ser2net", {"-d", "-u", "-c", QString::fromStdString(m_configPath)});
    // Readiness is read from the socket table, so no connection is spent against max-connections.
    return m_process.waitForStarted(5000) && WaitFor([&] { return ListensOnLoopback(m_port); });
}

bool AccessServer::Stop() {
    m_process.terminate();
    return m_process.waitForFinished(5000);
}

int AnswerValue(const std::string& received, int command) {
    // The last head byte is the command plus 100, the way RFC 2217 numbers a server's answer;
    // command 1 looks for 101.
    const std::string head{'\xFF', '\xFA', '\x2C', static_cast<char>(100 + command)};
    const std::size_t at = received.find(head);
    // The value is the one byte after the first head, read as 0 to 255; a head that ends the
    // buffer gives -1, as no head does.
    return at == std::string::npos || at + head.size() >= received.size()
               ? -1
               : static_cast<unsigned char>(received[at + head.size()]);
}

LineProcess::~LineProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void LineProcess::Start(const QString& program, const QStringList& arguments,
                        const QProcessEnvironment& environment) {
    m_process.setProcessEnvironment(environment);
    // Only standard output is kept for reading lines; standard error goes to the test's own.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
}

std::string LineProcess::Line(int timeoutMs) {
    std::string line;
    WaitFor(
        [&] {
            if (!m_process.canReadLine())
                return false;
            // Trimming drops the newline, so a blank line comes back empty, the same as no line.
            line = m_process.readLine().trimmed().toStdString();
            return true;
        },
        timeoutMs);
    return line;
}

std::string LineProcess::LineStartingWith(const std::string& prefix, int timeoutMs) {
    std::string line;
    WaitFor(
        [&] {
            // Lines without the prefix are read and dropped, so later Line calls never see them.
            while (m_process.canReadLine()) {
                line = m_process.readLine().trimmed().toStdString();
                if (line.starts_with(prefix))
                    return true;
            }
            // Cleared so that a non-matching line read last is not returned when time runs out.
            line.clear();
            return false;
        },
        timeoutMs);
    return line;
}

std::string LineProcess::LineWhileRepeating(const std::function<void()>& act) {
    std::string line;
    WaitFor(
        [&] {
            // Each round repeats act, then gives the program up to 300 ms for a line, within 20 s
            // in all.
            act();
            line = Line(300);
            return !line.empty();
        },
        20000);
    return line;
}

void LineProcess::Tell(const std::string& command) {
    m_process.write((command + "\n").c_str());
}

std::string LineProcess::Ask(const std::string& command) {
    Tell(command);
    // The answer is whatever line comes next, so lines already waiting must be read first.
    return Line();
}

bool LineProcess::Ended(int timeoutMs) {
    return WaitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
}

bool PyserialAccessServer::Start(int port) {
    LineProcess::Start("/usr/bin/python3", {TOLVEX_TEST_COM_PORT_SERVER, QString::number(port)});
    // The listening line shows the script is up; the socket table then confirms the port itself
    // listens.
    return !LineStartingWith("listening").empty() && ListensOnLoopback(port);
}
