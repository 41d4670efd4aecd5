// SPDX-License-Identifier: GPL-3.0-or-later
// Prints, for the headless program, for socat and for two floor relays (a bare one-thread epoll relay and
// a thread per direction, see FloorRelays.h) on the same machine in the same run: the throughput of 50 MB
// from an application through a port to a TCP echo peer on loopback and back (for the program with that
// port alone and beside 255 idle ones), the median and 99th percentile of a one-byte round trip, the
// total rate and CPU per MB of 64 ports streaming at once to 64 echo peers (one program against 64 socat
// processes), and the CPU an idle program uses over 10 seconds; then the ratios the goals are stated in.
// The rates and round trips come from rounds in which the subjects take turns, and the ratios from the
// median of the rounds, so drift on a shared machine falls on all alike.
// `tolvex_bench data` prints the one-port figures only (with 1, 16 and 64 KiB application writes), for
// quick comparisons while tuning; `tolvex_bench poll [N]` the figures of 16, 256, 1,024 and 4,096 ports (or
// N) polled like Modbus devices (see PollBench.h); `tolvex_bench telnet` the one-port figures of an
// RFC 2217 port with binary data against a plain port of the same program, and `tolvex_bench tls` of a TLS
// port against socat's OPENSSL address;
// `tolvex_bench flap [S]` 256 busy ports for S seconds (60 by default) while a quarter of them lose their TLS
// peer every few seconds (see FlapBench.h);
// `tolvex_bench aggregate` the 64-port figures only; `tolvex_bench idle` the idle figures only, which add
// 256 ports held open by idle applications, raw and canonical. TOLVEX_BENCH_PROGRAM=<path> measures another
// build of the program, for figures before and after a change.

#include "BenchSupport.h"
#include "FlapBench.h"
#include "FloorRelays.h"
#include "PollBench.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using namespace bench;
namespace fs = std::filesystem;

constexpr std::size_t ThroughputBytes = 50u * 1024 * 1024;
constexpr int DataRounds = 5;
constexpr int LatencyRounds = 2000;
constexpr int IdlePorts = 256;
// The ports of the preload library's figures, and the descriptor its other pty is moved to.
constexpr int SerialBenchPorts = 150;
constexpr int HighDescriptor = 1500;
constexpr int IdleSeconds = 10;
constexpr int StreamingPorts = 64;
constexpr std::size_t StreamingBytesPerPort = 2u * 1024 * 1024;
constexpr int StreamingRounds = 3;

// A TCP peer on 127.0.0.1 that sends back every byte it receives, one connection at a time.
class EchoPeer {
public:
    EchoPeer() {
        m_listener = ListenOnLoopback(0, m_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~EchoPeer() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int Port() const { return m_port; }

private:
    void Serve() {
        while (!m_stop) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            const int on = 1;
            ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            char buffer[65536];
            for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;)
                for (ssize_t done = 0, w; done < n && (w = ::write(connection, buffer + done, n - done)) > 0;)
                    done += w;
            ::close(connection);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// MB/s of 50 MB written to the port in blocks of `blockSize` and read back from it 64 KiB at a time, both
// at once.
double Throughput(int fd, std::size_t blockSize) {
    std::vector<char> block(blockSize);
    // Every byte value, so a port that changed or lost one would not come back whole.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i);
    // The writer must not outlive a port that stopped carrying bytes: it writes without blocking and
    // gives up when the reader does.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::atomic<bool> readerGaveUp = false;
    const auto start = Clock::now();
    std::thread writer([&] {
        for (std::size_t sent = 0; sent < ThroughputBytes && !readerGaveUp;) {
            const ssize_t n = ::write(fd, block.data(), std::min(block.size(), ThroughputBytes - sent));
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd writable{fd, POLLOUT, 0};
                ::poll(&writable, 1, 100);
            } else {
                return;
            }
        }
    });
    std::vector<char> buffer(65536);
    std::size_t received = 0;
    while (received < ThroughputBytes) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 10000) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EAGAIN)
            continue;
        if (n <= 0)
            break;
        received += static_cast<std::size_t>(n);
    }
    readerGaveUp = true;
    writer.join();
    ::fcntl(fd, F_SETFL, flags);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return received < ThroughputBytes ? 0.0 : ThroughputBytes / 1e6 / seconds;
}

// Median and 99th percentile of one-byte round trips, in microseconds.
std::pair<double, double> Latency(int fd) {
    std::vector<double> rounds;
    for (int i = 0; i < LatencyRounds; ++i) {
        const char byte = static_cast<char>('a' + i % 26);
        char back = 0;
        const auto start = Clock::now();
        if (::write(fd, &byte, 1) != 1)
            break;
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 5000) <= 0 || ::read(fd, &back, 1) != 1)
            break;
        rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    if (rounds.empty())
        return {0, 0};
    std::sort(rounds.begin(), rounds.end());
    return {rounds[rounds.size() / 2], rounds[std::min(rounds.size() - 1, rounds.size() * 99 / 100)]};
}

// Task switches and read- and write-type system calls of the process, which tell where the kernel time
// goes when the rates are close.
struct KernelWork {
    explicit KernelWork(pid_t pid)
        : switches(ProcessCounter(pid, "status", "voluntary_ctxt_switches") +
                   ProcessCounter(pid, "status", "nonvoluntary_ctxt_switches")),
          calls(ProcessCounter(pid, "io", "syscr") + ProcessCounter(pid, "io", "syscw")) {}
    long long switches;
    long long calls;
};

double IdleCpuPercent(const std::vector<pid_t>& pids) {
    double before = 0;
    for (pid_t pid : pids)
        before += CpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(IdleSeconds));
    double after = 0;
    for (pid_t pid : pids)
        after += CpuSeconds(pid);
    return (after - before) / IdleSeconds * 100.0;
}

// The application's write sizes the one-port rate is measured with.
constexpr std::array<std::size_t, 3> WriteSizes = {1024, 16384, 65536};

struct DataFigures {
    double rate1k = 0; // MB/s with each write size
    double rate16k = 0;
    double rate64k = 0;
    double median = 0;
    double p99 = 0;
    // With 16 KiB writes: the serving process's CPU milliseconds and read and write calls per MB.
    double cpuPerMegabyte = 0;
    double callsPerMegabyte = 0;
};

constexpr std::array<double DataFigures::*, 3> Rates = {&DataFigures::rate1k, &DataFigures::rate16k,
                                                        &DataFigures::rate64k};

DataFigures PrintDataFigures(const char* who, int fd, pid_t pid) {
    DataFigures figures;
    std::printf("%-10s", who);
    for (std::size_t size = 0; size < WriteSizes.size(); ++size) {
        const double cpuBefore = CpuSeconds(pid);
        const KernelWork workBefore(pid);
        const auto start = Clock::now();
        figures.*Rates[size] = Throughput(fd, WriteSizes[size]);
        const KernelWork workAfter(pid);
        const double megabytes = ThroughputBytes / 1e6;
        // CPU time for the transfer tells more than the rate on a machine others share.
        const double cpuUsed = CpuSeconds(pid) - cpuBefore;
        const double cpuShare = cpuUsed / std::chrono::duration<double>(Clock::now() - start).count() * 100.0;
        const double calls = static_cast<double>(workAfter.calls - workBefore.calls) / megabytes;
        std::printf(" %2zu KiB writes %6.1f MB/s (CPU %3.0f %%, per MB %4.0f switches %4.0f calls) |",
                    WriteSizes[size] / 1024, figures.*Rates[size], cpuShare,
                    static_cast<double>(workAfter.switches - workBefore.switches) / megabytes, calls);
        if (WriteSizes[size] == 16384) {
            figures.cpuPerMegabyte = cpuUsed * 1000.0 / megabytes;
            figures.callsPerMegabyte = calls;
        }
    }
    std::tie(figures.median, figures.p99) = Latency(fd);
    std::printf(" round trip median %6.1f us p99 %6.1f us\n", figures.median, figures.p99);
    return figures;
}

// One port measured again and again: its own echo peer, the process that serves it and the application's
// open port, which stay for every round.
struct DataSubject {
    explicit DataSubject(std::string who) : who(std::move(who)) {}
    ~DataSubject() {
        if (fd >= 0)
            ::close(fd);
    }
    std::string who;
    EchoPeer peer;
    std::unique_ptr<Child> process;
    int fd = -1;
    std::vector<DataFigures> rounds;
    DataFigures median;
};

DataFigures PrintMedianFigures(const std::string& who, const std::vector<DataFigures>& rounds) {
    DataFigures figures;
    for (double DataFigures::*rate : Rates)
        figures.*rate = Median(rounds, rate);
    figures.median = Median(rounds, &DataFigures::median);
    figures.p99 = Median(rounds, &DataFigures::p99);
    figures.cpuPerMegabyte = Median(rounds, &DataFigures::cpuPerMegabyte);
    figures.callsPerMegabyte = Median(rounds, &DataFigures::callsPerMegabyte);
    std::printf("%-10s median of %zu rounds: 1 KiB writes %6.1f MB/s  16 KiB %6.1f MB/s  64 KiB %6.1f MB/s   "
                "round trip median %6.1f us   p99 %6.1f us   16 KiB: CPU %5.2f ms and %5.0f calls per MB\n",
                who.c_str(), rounds.size(), figures.rate1k, figures.rate16k, figures.rate64k, figures.median,
                figures.p99, figures.cpuPerMegabyte, figures.callsPerMegabyte);
    return figures;
}

// Every application writes its share and reads it back through its port, all at once from one thread;
// returns the seconds taken, or 0 when a port fell silent.
double StreamAll(const std::vector<int>& fds) {
    const std::vector<char> block(16384, 'y');
    std::vector<char> buffer(65536);
    std::vector<std::size_t> written(fds.size()), received(fds.size());
    for (int fd : fds)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto start = Clock::now();
    for (;;) {
        std::vector<pollfd> waiting;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            short events = 0;
            if (written[i] < StreamingBytesPerPort)
                events |= POLLOUT;
            if (received[i] < StreamingBytesPerPort)
                events |= POLLIN;
            if (events)
                waiting.push_back({fds[i], events, 0});
        }
        if (waiting.empty())
            break;
        if (::poll(waiting.data(), waiting.size(), 10000) <= 0)
            return 0;
        for (const pollfd& ready : waiting) {
            const std::size_t i =
                static_cast<std::size_t>(std::find(fds.begin(), fds.end(), ready.fd) - fds.begin());
            if (ready.revents & POLLOUT) {
                const ssize_t n = ::write(ready.fd, block.data(),
                                          std::min(block.size(), StreamingBytesPerPort - written[i]));
                if (n > 0)
                    written[i] += static_cast<std::size_t>(n);
            }
            if (ready.revents & POLLIN) {
                const ssize_t n = ::read(ready.fd, buffer.data(), buffer.size());
                if (n > 0)
                    received[i] += static_cast<std::size_t>(n);
            }
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct AggregateFigures {
    double megabytesPerSecond = 0;
    double cpuMillisecondsPerMegabyte = 0;
};

// The total rate counts the bytes written by all applications (each also comes back); CPU is that of the
// given processes together, per MB written.
AggregateFigures PrintAggregateFigures(const char* who, const std::vector<int>& fds,
                                       const std::vector<pid_t>& pids) {
    double cpuBefore = 0;
    for (pid_t pid : pids)
        cpuBefore += CpuSeconds(pid);
    const double seconds = StreamAll(fds);
    double cpuAfter = 0;
    for (pid_t pid : pids)
        cpuAfter += CpuSeconds(pid);
    const double megabytes = static_cast<double>(StreamingBytesPerPort * fds.size()) / 1e6;
    const AggregateFigures figures{seconds > 0 ? megabytes / seconds : 0.0,
                                   (cpuAfter - cpuBefore) * 1000.0 / megabytes};
    std::printf("%-10s %d ports streaming: total %8.1f MB/s   CPU %6.2f ms per MB\n", who,
                static_cast<int>(fds.size()), figures.megabytesPerSecond, figures.cpuMillisecondsPerMegabyte);
    return figures;
}

// One side of the streaming figures: 64 applications, what serves their ports (one program or 64 socat
// processes) and 64 echo peers of its own, kept for every round.
struct StreamingSubject {
    explicit StreamingSubject(std::string who) : who(std::move(who)) {
        for (int i = 0; i < StreamingPorts; ++i)
            peers.push_back(std::make_unique<EchoPeer>());
    }
    ~StreamingSubject() {
        for (int fd : fds)
            ::close(fd);
    }
    // Every port echoes, so each link is up before the bytes that are counted.
    bool AllEcho() const {
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i] < 0 || !WaitForEcho(fds[i])) {
                std::printf("%s: port %zu did not echo within the deadline\n", who.c_str(), i + 1);
                return false;
            }
        return fds.size() == static_cast<std::size_t>(StreamingPorts);
    }
    std::string who;
    std::vector<std::unique_ptr<EchoPeer>> peers;
    std::vector<std::unique_ptr<Child>> processes;
    std::vector<pid_t> pids;
    std::vector<int> fds;
    std::vector<AggregateFigures> rounds;
};

bool SetUpProgramStreaming(StreamingSubject& subject, const ProgramFolders& folders) {
    for (int i = 0; i < StreamingPorts; ++i)
        folders.StoreClientPort("COM" + std::to_string(i + 1), subject.peers[i]->Port());
    subject.processes.push_back(std::make_unique<Child>(
        std::vector<std::string>{ProgramUnderTest(), "--headless"}, folders.Environment()));
    subject.pids.push_back(subject.processes.back()->Pid());
    if (!WaitUntil([&] { return folders.AllLinksExist(StreamingPorts); })) {
        std::printf("tolvex: the ports did not all appear within the deadline\n");
        return false;
    }
    for (int i = 0; i < StreamingPorts; ++i)
        subject.fds.push_back(OpenApplication(folders.Link("COM" + std::to_string(i + 1))));
    return subject.AllEcho();
}

bool SetUpSocatStreaming(StreamingSubject& subject, const std::string& root) {
    for (int i = 0; i < StreamingPorts; ++i) {
        const std::string link = root + "/streaming-socat" + std::to_string(i);
        subject.processes.push_back(std::make_unique<Child>(
            std::vector<std::string>{"socat", "PTY,link=" + link + ",raw,echo=0",
                                     "TCP:127.0.0.1:" + std::to_string(subject.peers[i]->Port())},
            std::vector<std::string>{}));
        subject.pids.push_back(subject.processes.back()->Pid());
        if (!WaitUntil([&] { return fs::exists(link); }))
            return false;
        subject.fds.push_back(OpenApplication(link));
    }
    return subject.AllEcho();
}

// 64 ports, each to its own echo peer: the program with 64 client ports against 64 socat processes, in
// rounds that take turns; returns the median of each side's rounds.
std::pair<AggregateFigures, AggregateFigures> PrintStreamingFigures(const std::string& root) {
    std::printf(
        "%d ports at once, %zu MB each out and back, each to its own TCP echo peer; %d rounds, then the "
        "median\n",
        StreamingPorts, StreamingBytesPerPort / (1024 * 1024), StreamingRounds);
    StreamingSubject program("tolvex"), socat("socat");
    const ProgramFolders folders(root + "/streaming");
    if (!SetUpProgramStreaming(program, folders) || !SetUpSocatStreaming(socat, root))
        return {};
    for (int round = 0; round < StreamingRounds; ++round)
        for (StreamingSubject* subject :
             round % 2 == 0 ? std::array{&program, &socat} : std::array{&socat, &program})
            subject->rounds.push_back(
                PrintAggregateFigures(subject->who.c_str(), subject->fds, subject->pids));
    std::pair<AggregateFigures, AggregateFigures> medians;
    for (auto [subject, median] : {std::pair{&program, &medians.first}, std::pair{&socat, &medians.second}}) {
        *median = {Median(subject->rounds, &AggregateFigures::megabytesPerSecond),
                   Median(subject->rounds, &AggregateFigures::cpuMillisecondsPerMegabyte)};
        std::printf("%-10s median of %d rounds: total %8.1f MB/s   CPU %6.2f ms per MB\n",
                    subject->who.c_str(), StreamingRounds, median->megabytesPerSecond,
                    median->cpuMillisecondsPerMegabyte);
    }
    return medians;
}

// Every port held open by an idle application: first raw, then with the kernel's line editing, whose
// settings the program has to look at itself.
void PrintOpenIdleFigures(const ProgramFolders& folders, int ports, pid_t pid) {
    std::vector<int> fds;
    for (int i = 1; i <= ports; ++i)
        fds.push_back(OpenApplication(folders.Link("COM" + std::to_string(i))));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("tolvex   %3d ports open, raw: %6.3f %%\n", ports, IdleCpuPercent({pid}));
    LetTheKernelEditInput(fds);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("tolvex   %3d ports open, canonical: %6.3f %%\n", ports, IdleCpuPercent({pid}));
    for (int fd : fds)
        ::close(fd);
}

} // namespace

// Nanoseconds per call, the best of three runs of `count` calls.
double NanosecondsPerCall(int count, const std::function<void()>& call) {
    double best = 1e18;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
            call();
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count);
    }
    return best;
}

// The measuring half of `tolvex_bench serial`, run once with the library preloaded and once without: the
// calls an application makes on the port `link` and on descriptors that are not ports.
int PrintSerialCallFigures(const std::string& link) {
    const int port = OpenApplication(link);
    const int null = ::open("/dev/null", O_WRONLY);
    int pipe[2], master = -1, plainPty = -1;
    if (port < 0 || null < 0 || ::pipe2(pipe, O_NONBLOCK) != 0 ||
        ::openpty(&master, &plainPty, nullptr, nullptr, nullptr) != 0)
        return 1;
    // The other pty far above the usual descriptors, where a program with many files has it.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, HighDescriptor + 1));
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (::dup2(plainPty, HighDescriptor) == HighDescriptor) {
        ::close(plainPty);
        plainPty = HighDescriptor;
    }
    ::fcntl(port, F_SETFL, O_NONBLOCK);
    char byte = 'x';
    constexpr int Calls = 200000;
    // Bytes written to the port go to the echo peer and come back; the reads take them or find none.
    const double portWrite = NanosecondsPerCall(Calls / 10, [&] { (void)!::write(port, &byte, 1); });
    const double portRead = NanosecondsPerCall(Calls, [&] { (void)!::read(port, &byte, 1); });
    const double otherWrite = NanosecondsPerCall(Calls, [&] { (void)!::write(null, &byte, 1); });
    const double otherRead = NanosecondsPerCall(Calls, [&] { (void)!::read(pipe[0], &byte, 1); });
    int lines = 0;
    const double portModem = NanosecondsPerCall(2000, [&] { ::ioctl(port, TIOCMGET, &lines); });
    termios settings{};
    const double plainSettings = NanosecondsPerCall(Calls, [&] { ::tcgetattr(plainPty, &settings); });
    std::printf("%-16s port: write %6.0f ns  read %6.0f ns | /dev/null write %5.0f ns  pipe read %5.0f ns | "
                "TIOCMGET on the port %8.1f us | tcgetattr on another pty (fd %d) %5.0f ns\n",
                std::getenv("LD_PRELOAD") ? "with library" : "without library", portWrite, portRead,
                otherWrite, otherRead, portModem / 1000, plainPty, plainSettings);
    return 0;
}

// One TLS port of the program against socat's PTY and OPENSSL addresses, each to its own TLS echo peer, in
// rounds that take turns.
int PrintTlsFigures(const std::string& root) {
    std::printf("50 MB through a TLS port to a TLS echo peer and back, the program against socat; %d "
                "rounds, each in another order, then the median of each figure\n",
                DataRounds);
    const std::string folder = root + "/tls";
    if (!MakeCertificate(folder)) {
        std::printf("openssl could not make the certificate\n");
        return 1;
    }
    // socat's own PIPE cannot be the echo: once the pipe is full, socat blocks writing into it and never
    // reads it again. A plain echo peer answers behind each TLS end instead.
    const int programPeerPort = FreePort(), socatPeerPort = FreePort();
    EchoPeer programEcho, socatEcho;
    Child programPeer(TlsTerminatorArguments(folder, programPeerPort, programEcho.Port(), true), {});
    Child socatPeer(TlsTerminatorArguments(folder, socatPeerPort, socatEcho.Port(), true), {});
    // A socat client whose peer does not listen yet gives up at once, its port with it.
    if (!WaitUntil([&] { return Listening(programPeerPort) && Listening(socatPeerPort); })) {
        std::printf("the TLS echo peers did not listen within the deadline\n");
        return 1;
    }
    DataSubject program("tolvex"), socat("socat");
    ProgramFolders folders(folder);
    folders.StoreClientPort("COM1", programPeerPort, ProgramFolders::LinkKind::Tls);
    program.process = std::make_unique<Child>(std::vector<std::string>{ProgramUnderTest(), "--headless"},
                                              folders.Environment());
    const std::string link = folder + "/socat-port";
    socat.process = std::make_unique<Child>(
        std::vector<std::string>{"socat", "PTY,link=" + link + ",raw,echo=0",
                                 "OPENSSL:127.0.0.1:" + std::to_string(socatPeerPort) + ",verify=0"},
        std::vector<std::string>{});
    if (!WaitUntil([&] { return folders.AllLinksExist(1) && fs::exists(link); }))
        return 1;
    program.fd = OpenApplication(folders.Link("COM1"));
    socat.fd = OpenApplication(link);
    for (DataSubject* subject : {&program, &socat})
        if (subject->fd < 0 || !WaitForEcho(subject->fd)) {
            std::printf("%s: the port did not echo within the deadline\n", subject->who.c_str());
            return 1;
        }
    for (int round = 0; round < DataRounds; ++round)
        for (DataSubject* subject :
             round % 2 == 0 ? std::array{&program, &socat} : std::array{&socat, &program})
            subject->rounds.push_back(
                PrintDataFigures(subject->who.c_str(), subject->fd, subject->process->Pid()));
    for (DataSubject* subject : {&program, &socat})
        subject->median = PrintMedianFigures(subject->who, subject->rounds);
    std::printf(
        "goals: TLS port %.2fx, %.2fx and %.2fx socat's rate with 1, 16 and 64 KiB writes (not below); "
        "CPU per MB %.2fx (at most 0.8); round trip median %.2fx and p99 %.2fx (at most 1.0)\n",
        Ratio(program.median.rate1k, socat.median.rate1k),
        Ratio(program.median.rate16k, socat.median.rate16k),
        Ratio(program.median.rate64k, socat.median.rate64k),
        Ratio(program.median.cpuPerMegabyte, socat.median.cpuPerMegabyte),
        Ratio(program.median.median, socat.median.median), Ratio(program.median.p99, socat.median.p99));
    return 0;
}

// A plain port and an RFC 2217 port of one program, each to its own echo peer (the Telnet port's peer sends
// the escaped stream back as it is, so the program undoes the escapes it made), in rounds that take turns.
// The data holds every byte value, 0xFF once in 256 bytes as in random binary data.
int PrintTelnetFigures(const std::string& root) {
    std::printf("50 MB through a plain and an RFC 2217 port of one program to a TCP echo peer and back; %d "
                "rounds, each in another order, then the median of each figure\n",
                DataRounds);
    DataSubject plain("plain"), telnet("telnet");
    ProgramFolders folders(root + "/telnet");
    folders.StoreClientPort("COM1", plain.peer.Port());
    folders.StoreClientPort("COM2", telnet.peer.Port(), ProgramFolders::LinkKind::Telnet);
    Child program({ProgramUnderTest(), "--headless"}, folders.Environment());
    if (!WaitUntil([&] { return folders.AllLinksExist(2); }))
        return 1;
    plain.fd = OpenApplication(folders.Link("COM1"));
    telnet.fd = OpenApplication(folders.Link("COM2"));
    for (DataSubject* subject : {&plain, &telnet})
        if (subject->fd < 0 || !WaitForEcho(subject->fd)) {
            std::printf("%s: the port did not echo within the deadline\n", subject->who.c_str());
            return 1;
        }
    for (int round = 0; round < DataRounds; ++round)
        for (DataSubject* subject :
             round % 2 == 0 ? std::array{&plain, &telnet} : std::array{&telnet, &plain})
            subject->rounds.push_back(PrintDataFigures(subject->who.c_str(), subject->fd, program.Pid()));
    for (DataSubject* subject : {&plain, &telnet})
        subject->median = PrintMedianFigures(subject->who, subject->rounds);
    std::printf(
        "goals: RFC 2217 port %.2fx, %.2fx and %.2fx a plain port's rate with 1, 16 and 64 KiB writes "
        "(at least 0.9); CPU per MB %.2fx (at most 1.3); %.0f against %.0f read and write calls per "
        "MB\n",
        Ratio(telnet.median.rate1k, plain.median.rate1k), Ratio(telnet.median.rate16k, plain.median.rate16k),
        Ratio(telnet.median.rate64k, plain.median.rate64k),
        Ratio(telnet.median.cpuPerMegabyte, plain.median.cpuPerMegabyte), telnet.median.callsPerMegabyte,
        plain.median.callsPerMegabyte);
    return 0;
}

int PrintSerialFigures(const std::string& root) {
    std::printf("The serial preload library, %d ports: plain calls with and without it (best of 3), and one "
                "modem-line call answered by the running program\n",
                SerialBenchPorts);
    if (*TOLVEX_SERIAL_PRELOAD == '\0') {
        std::printf("not built in this configuration\n");
        return 0;
    }
    EchoPeer peer;
    ProgramFolders folders(root + "/serial");
    folders.StoreClientPort("COM1", peer.Port());
    // Ports beside it, whose links a lookup of a descriptor that is not a port has to pass over.
    folders.StoreServerPorts(SerialBenchPorts - 1, 2, 46000);
    Child program({ProgramUnderTest(), "--headless"}, folders.Environment());
    if (!WaitUntil([&] { return folders.AllLinksExist(SerialBenchPorts); }))
        return 1;
    // Each goes first in one round, so that drift on a shared machine falls on both alike.
    for (int round = 0; round < 4; ++round) {
        std::vector<std::string> environment = folders.Environment();
        if ((round % 2 == 0) != (round >= 2))
            environment.push_back(std::string("LD_PRELOAD=") + TOLVEX_SERIAL_PRELOAD);
        RunToEnd(BenchCommand({"serial-calls", folders.Link("COM1")}), environment);
    }
    return 0;
}

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only == "serial-calls" && argc > 2)
        return PrintSerialCallFigures(argv[2]);
    if (only == "relay")
        return RunFloorRelay(argc - 2, argv + 2);

    const bool all = only.empty();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char rootTemplate[] = "/tmp/tolvex-bench-XXXXXX";
    if (!::mkdtemp(rootTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = rootTemplate;
    std::signal(SIGPIPE, SIG_IGN);

    DataFigures alone, beside, socatFigures, epollFigures, threadsFigures;
    if (all || only == "data") {
        std::printf("50 MB through a port to a TCP echo peer and back; %d one-byte round trips; %d rounds, "
                    "each in another order, then the median of each figure\n",
                    LatencyRounds, DataRounds);
        std::vector<std::unique_ptr<DataSubject>> subjects;
        // The busy port alone, then beside idle ports that every pass also visits, then socat.
        for (int ports : {1, IdlePorts}) {
            auto subject = std::make_unique<DataSubject>("tolvex " + std::to_string(ports));
            ProgramFolders folders(root + "/data" + std::to_string(ports));
            folders.StoreClientPort("COM1", subject->peer.Port());
            folders.StoreServerPorts(ports - 1, 2, 44000);
            subject->process = std::make_unique<Child>(
                std::vector<std::string>{ProgramUnderTest(), "--headless"}, folders.Environment());
            if (!WaitUntil([&] { return folders.AllLinksExist(ports); }))
                return 1;
            subject->fd = OpenApplication(folders.Link("COM1"));
            subjects.push_back(std::move(subject));
        }
        {
            auto subject = std::make_unique<DataSubject>("socat");
            const std::string link = root + "/socat-port";
            subject->process = std::make_unique<Child>(
                std::vector<std::string>{"socat", "PTY,link=" + link + ",raw,echo=0",
                                         "TCP:127.0.0.1:" + std::to_string(subject->peer.Port())},
                std::vector<std::string>{});
            if (!WaitUntil([&] { return fs::exists(link); }))
                return 1;
            subject->fd = OpenApplication(link);
            subjects.push_back(std::move(subject));
        }
        for (const FloorRelay relay : {FloorRelay::Epoll, FloorRelay::ThreadPerDirection}) {
            auto subject = std::make_unique<DataSubject>(NameOf(relay));
            const std::string prefix = root + "/" + NameOf(relay) + "-port";
            subject->process = std::make_unique<Child>(
                BenchCommand(FloorRelayArguments(relay, prefix, {subject->peer.Port()})),
                std::vector<std::string>{});
            if (!WaitUntil([&] { return fs::exists(prefix + "1"); }))
                return 1;
            subject->fd = OpenApplication(prefix + "1");
            subjects.push_back(std::move(subject));
        }
        for (const auto& subject : subjects)
            if (subject->fd < 0 || !WaitForEcho(subject->fd)) {
                std::printf("%s: the port did not echo within the deadline\n", subject->who.c_str());
                return 1;
            }
        // A machine others share drifts during a run; each subject goes first, second and last in turn.
        for (int round = 0; round < DataRounds; ++round)
            for (std::size_t turn = 0; turn < subjects.size(); ++turn) {
                DataSubject& subject = *subjects[(round + turn) % subjects.size()];
                subject.rounds.push_back(
                    PrintDataFigures(subject.who.c_str(), subject.fd, subject.process->Pid()));
            }
        for (const auto& subject : subjects)
            subject->median = PrintMedianFigures(subject->who, subject->rounds);
        alone = subjects[0]->median;
        beside = subjects[1]->median;
        socatFigures = subjects[2]->median;
        epollFigures = subjects[3]->median;
        threadsFigures = subjects[4]->median;
    }
    if ((all || only == "telnet") && PrintTelnetFigures(root) != 0)
        return 1;
    if ((all || only == "tls") && PrintTlsFigures(root) != 0)
        return 1;
    AggregateFigures programStreaming, socatStreaming;
    if (all || only == "aggregate")
        std::tie(programStreaming, socatStreaming) = PrintStreamingFigures(root);
    if ((all || only == "serial") && PrintSerialFigures(root) != 0)
        return 1;
    // `tolvex_bench poll N` polls N ports only, to look at one count at a time.
    const std::vector<int> polledPorts = only == "poll" && argc > 2
                                             ? std::vector<int>{std::max(1, std::atoi(argv[2]))}
                                             : std::vector<int>{16, 256, 1024, 4096};
    if ((all || only == "poll") && PrintPollFigures(root, polledPorts) != 0)
        return 1;
    // `tolvex_bench flap S` flaps the TLS links for S seconds, as long as a soak needs.
    const std::chrono::seconds flapTime(only == "flap" && argc > 2 ? std::max(1, std::atoi(argv[2])) : 60);
    if ((all || only == "flap") && PrintFlapFigures(root, flapTime) != 0)
        return 1;
    if (all || only == "data") {
        std::printf(
            "goals: beside 255 idle ports %.2fx of its rate alone with 16 KiB writes (at least 0.95), median "
            "%.2fx (within 1.10)\n",
            Ratio(beside.rate16k, alone.rate16k), Ratio(beside.median, alone.median));
        for (const auto& [name, other] :
             {std::pair{"socat", &socatFigures}, std::pair{"epoll", &epollFigures},
              std::pair{"threads", &threadsFigures}})
            std::printf("goals: against %-7s rate %.2fx, %.2fx and %.2fx with 1, 16 and 64 KiB writes (not "
                        "below socat's); round trip median %.2fx and p99 %.2fx (at most 1.1x the epoll "
                        "relay's)\n",
                        name, Ratio(alone.rate1k, other->rate1k), Ratio(alone.rate16k, other->rate16k),
                        Ratio(alone.rate64k, other->rate64k), Ratio(alone.median, other->median),
                        Ratio(alone.p99, other->p99));
    }
    if (all || only == "aggregate")
        std::printf(
            "goals: %d ports streaming, %.2fx socat's total rate; CPU per MB %.2fx socat's (at most 1.0)\n",
            StreamingPorts, Ratio(programStreaming.megabytesPerSecond, socatStreaming.megabytesPerSecond),
            Ratio(programStreaming.cpuMillisecondsPerMegabyte, socatStreaming.cpuMillisecondsPerMegabyte));
    if (!all && only != "idle") {
        fs::remove_all(root);
        return 0;
    }
    std::printf("CPU of an idle program over %d s (percent of one core)\n", IdleSeconds);
    for (int ports : {0, IdlePorts}) {
        ProgramFolders folders(root + "/idle" + std::to_string(ports));
        if (ports > 0)
            folders.StoreServerPorts(ports, 1, 42000);
        Child program({ProgramUnderTest(), "--headless"}, folders.Environment());
        if (ports > 0 && !WaitUntil([&] { return folders.AllLinksExist(ports); }))
            return 1;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("tolvex   %3d ports: %6.3f %%\n", ports, IdleCpuPercent({program.Pid()}));
        if (ports > 0)
            PrintOpenIdleFigures(folders, ports, program.Pid());
    }
    for (int ports : {1, IdlePorts}) {
        std::vector<std::unique_ptr<Child>> instances;
        std::vector<pid_t> pids;
        for (int i = 0; i < ports; ++i) {
            instances.push_back(std::make_unique<Child>(
                std::vector<std::string>{
                    "socat", "PTY,link=" + root + "/idle-socat" + std::to_string(i) + ",raw,echo=0",
                    "TCP-LISTEN:" + std::to_string(43000 + i) + ",bind=127.0.0.1,reuseaddr"},
                std::vector<std::string>{}));
            pids.push_back(instances.back()->Pid());
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("socat    %3d ports: %6.3f %% (%d processes)\n", ports, IdleCpuPercent(pids), ports);
    }
    fs::remove_all(root);
    return 0;
}
