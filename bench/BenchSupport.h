// SPDX-License-Identifier: GPL-3.0-or-later
// What the bench's figures share: the program under test and socat as child processes, their folders and
// ports, and the counters the kernel keeps for a process.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unordered_map>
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

// Runs the program to its end; false when it could not be started or failed.
bool RunToEnd(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment);

// A listening TCP socket on 127.0.0.1 at a port the system picks (`flags` as for socket(2)); -1 on failure.
int ListenOnLoopback(int flags, int& port);

// Whether something listens on the loopback port now.
bool Listening(int port);

// A port number that was free a moment ago.
int FreePort();

// Opens a port as an application does: raw, 115200 baud.
int OpenApplication(const std::string& path);

// Has the kernel edit the input of each open port (CR to NL, whole lines), as a C program's defaults or a
// terminal's do: settings such applications change are not reported by the kernel.
void LetTheKernelEditInput(const std::vector<int>& fds);

// Waits until a byte written to the port comes back, so the port's link is up before the bytes that are
// counted; then drops any probe that came back late.
bool WaitForEcho(int fd);

// A self-signed certificate and its key, cert.pem and key.pem in `folder`; false when openssl failed.
bool MakeCertificate(const std::string& folder);

// socat ending TLS on 127.0.0.1:port with the certificate of `folder` and passing the bytes to the TCP peer
// on 127.0.0.1:targetPort; TLS 1.3 with AES-256-GCM, as OpenSSL chooses on both ends. One connection only
// unless `forEachConnection`: socat then serves that one and ends, as a peer that restarts would.
std::vector<std::string> TlsTerminatorArguments(const std::string& folder, int port, int targetPort,
                                                bool forEachConnection);

// TCP devices on 127.0.0.1, one listener each, served by one thread. `reply` gets what a connection sent
// with the count of bytes it left unanswered so far, and appends its answer to the text given; the
// answers are small and the sockets' buffers near empty, so they are written blocking.
class LoopbackDevices {
public:
    using Reply = std::function<void(const unsigned char* data, std::size_t size, std::size_t& unanswered,
                                     std::string& answer)>;
    LoopbackDevices(int count, Reply reply);
    LoopbackDevices(const LoopbackDevices&) = delete;
    LoopbackDevices& operator=(const LoopbackDevices&) = delete;
    ~LoopbackDevices();
    const std::vector<int>& Ports() const { return m_ports; }
    // Connections accepted by every device together, and by the device at `index`.
    int Accepted() const { return m_accepted; }
    int AcceptedBy(std::size_t index) const { return m_acceptedBy[index]; }

private:
    void Watch(int fd, std::uint64_t key);
    void Serve();

    const Reply m_reply;
    const int m_epoll;
    const int m_stop;
    std::vector<int> m_listeners;
    std::vector<int> m_ports;
    std::unordered_map<int, std::size_t> m_connections;
    std::atomic<int> m_accepted = 0;
    std::vector<std::atomic<int>> m_acceptedBy;
    std::thread m_thread;
};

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
