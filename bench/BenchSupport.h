// SPDX-License-Identifier: GPL-3.0-or-later
// What the bench's figures share: the program under test and socat as child processes, their folders and
// ports, and the counters the kernel keeps for a process.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// The program built with the bench, or another build named by TOLVEX_BENCH_PROGRAM to compare with.
std::string ProgramUnderTest();

// The bench itself started again with these arguments, for the parts that run as a process of their own.
std::vector<std::string> BenchCommand(const std::vector<std::string>& arguments);

// A child process; SIGTERM and wait when it goes.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();
    pid_t Pid() const { return m_pid; }
    // The child was waited for elsewhere.
    void Forget() { m_pid = -1; }

private:
    pid_t m_pid = -1;
};

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::seconds timeout = std::chrono::seconds(30));

// A listening TCP socket on 127.0.0.1 at a port the system picks (`flags` as for socket(2)); -1 on failure.
int ListenOnLoopback(int flags, int& port);

// Opens a port as an application does: raw, 115200 baud.
int OpenApplication(const std::string& path);

// CPU time of the process in seconds (user and system).
double CpuSeconds(pid_t pid);
// CPU time in seconds of each thread of the process, by thread id.
std::map<pid_t, double> ThreadCpuSeconds(pid_t pid);
// A counter from /proc/<pid>/status or /proc/<pid>/io, e.g. "voluntary_ctxt_switches", "VmRSS" or "syscr".
long long ProcessCounter(pid_t pid, const char* file, const std::string& name);

// A home, configuration and runtime folder for one run of the program.
struct ProgramFolders {
    explicit ProgramFolders(const std::string& root);
    std::vector<std::string> Environment() const;
    std::string Link(const std::string& name) const;
    // Ports load in name order (COM64 before COM7), so none of them tells that all the others are there.
    bool AllLinksExist(int count) const;
    enum class LinkKind { Plain, Telnet, Tls };
    // A TCP client port of 127.0.0.1:peerPort, speaking RFC 2217 or TLS to its peer when `link` says so.
    void StoreClientPort(const std::string& name, int peerPort, LinkKind link = LinkKind::Plain) const;
    // TCP client ports COM1 onwards, one to each peer port given.
    void StoreClientPorts(const std::vector<int>& peerPorts) const;
    // Server ports COM<firstNumber> onwards.
    void StoreServerPorts(int count, int firstNumber, int firstLocalPort) const;
    std::string root;
};

// The median of one figure over the rounds.
template <typename Figures> double Median(const std::vector<Figures>& rounds, double Figures::*figure) {
    std::vector<double> values;
    for (const Figures& round : rounds)
        values.push_back(round.*figure);
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// a / b, or 0 when b is 0.
inline double Ratio(double a, double b) {
    return b > 0 ? a / b : 0.0;
}

} // namespace bench
