// SPDX-License-Identifier: GPL-3.0-or-later
// Links that fail again and again must not disturb the ports beside them: while a quarter of the ports lose
// their TLS peer every few seconds, the others carry a sequence of counters out and back, and every byte of
// it has to come back, once and in order. One thread plays every application; the echo peers are loopback
// devices of the bench, each TLS peer a socat process of its own that serves one connection, so killing
// it drops the link as a peer's restart would. The TLS peers' echoes come from devices of their own, whose
// thread a connection on its way down may hold up without holding up the steady ports' echoes.

#include "FlapBench.h"

#include "BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

using namespace std::chrono_literals;

constexpr int Ports = 256;
constexpr int FlappingPorts = 64;
constexpr int SteadyPorts = Ports - FlappingPorts;
// Every application writes a block of counters a period; a steady one waits while this much is unechoed.
constexpr Clock::duration WritePeriod = 10ms;
constexpr std::size_t BlockBytes = 64;
constexpr std::uint64_t MostUnechoed = 4096;
constexpr int ShortestPeerLifeMs = 2000;
constexpr int LongestPeerLifeMs = 5000;
constexpr Clock::duration ProgressPeriod = 5s;
// After the last kill, every flapping port has this long to come back and every steady port to get its
// last bytes back.
constexpr Clock::duration SettleDeadline = 60s;

void Echo(const unsigned char* data, std::size_t size, std::size_t&, std::string& answer) {
    answer.append(reinterpret_cast<const char*>(data), size);
}

// The byte at `position` of a stream of 32-bit counters, lowest byte first.
unsigned char SequenceByte(std::uint64_t position) {
    return static_cast<unsigned char>((position / 4) >> (8 * (position % 4)));
}

struct Application {
    int fd = -1;
    bool steady = false;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t outOfSequence = 0;
};

// A TLS peer that serves one connection and is killed and started again.
struct FlappingPeer {
    int port = 0;
    std::size_t device = 0; // the echo device behind it
    std::unique_ptr<Child> process;
    int acceptedAtStart = 0;
    Clock::time_point killAt;
    int drops = 0;
};

class FlapRun {
public:
    FlapRun(const std::string& root, std::chrono::seconds duration)
        : m_folders(root + "/flap"), m_duration(duration), m_steadyDevices(SteadyPorts, Echo),
          m_flappingDevices(FlappingPorts, Echo), m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {}
    ~FlapRun() {
        for (const Application& application : m_applications)
            ::close(application.fd);
        ::close(m_epoll);
    }

    int Run() {
        if (!SetUp())
            return 1;
        const long long startKb = ProcessCounter(m_program->Pid(), "status", "VmRSS");
        const auto start = Clock::now();
        std::printf("every port carries bytes; program memory %lld kB resident at the start\n", startKb);
        Exchange(start + m_duration, true, [] { return false; });
        const auto settled = Clock::now();
        const bool allBack = Exchange(settled + SettleDeadline, false, [this] {
            return AllPeersConnected() &&
                   std::all_of(m_applications.begin(), m_applications.end(),
                               [](const Application& a) { return !a.steady || a.received >= a.sent; });
        });
        return PrintFigures(startKb, std::chrono::duration<double>(Clock::now() - settled).count(), allBack);
    }

private:
    bool SetUp() {
        // A descriptor for each application and each device's listener and connection.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        if (!MakeCertificate(m_folders.root)) {
            std::printf("openssl could not make the certificate\n");
            return false;
        }
        m_folders.StoreClientPorts(m_steadyDevices.Ports());
        for (int i = 0; i < FlappingPorts; ++i) {
            FlappingPeer peer;
            peer.port = FreePort();
            peer.device = static_cast<std::size_t>(i);
            m_folders.StoreClientPort("COM" + std::to_string(SteadyPorts + i + 1), peer.port,
                                      ProgramFolders::LinkKind::Tls);
            m_peers.push_back(std::move(peer));
        }
        const auto now = Clock::now();
        for (FlappingPeer& peer : m_peers)
            StartPeer(peer, now);
        m_program = std::make_unique<Child>(std::vector<std::string>{ProgramUnderTest(), "--headless"},
                                            m_folders.Environment());
        if (!WaitUntil([&] { return m_folders.AllLinksExist(Ports); })) {
            std::printf("the ports did not all appear within the deadline\n");
            return false;
        }
        for (int i = 1; i <= Ports; ++i) {
            Application application;
            application.fd = OpenApplication(m_folders.Link("COM" + std::to_string(i)));
            application.steady = i <= SteadyPorts;
            if (application.fd < 0) {
                std::printf("COM%d could not be opened\n", i);
                return false;
            }
            m_applications.push_back(application);
        }
        // Bytes written before a link is up would not come back: every steady port echoes first, all at once.
        std::vector<std::thread> probes;
        std::atomic<int> silent = 0;
        for (const Application& application : m_applications)
            if (application.steady)
                probes.emplace_back([&silent, fd = application.fd] { silent += WaitForEcho(fd) ? 0 : 1; });
        for (std::thread& probe : probes)
            probe.join();
        if (silent > 0) {
            std::printf("%d steady ports did not echo within the deadline\n", silent.load());
            return false;
        }
        if (!WaitUntil([this] {
                KeepPeersUp(Clock::now(), false);
                return AllPeersConnected();
            })) {
            std::printf("the TLS ports did not all connect within the deadline\n");
            return false;
        }
        // Their lives start with the soak, not with the wait for the program.
        for (FlappingPeer& peer : m_peers)
            peer.killAt = Clock::now() + std::chrono::milliseconds(m_peerLife(m_random));
        for (std::size_t i = 0; i < m_applications.size(); ++i) {
            const int fd = m_applications[i].fd;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = i;
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
        }
        return true;
    }

    void StartPeer(FlappingPeer& peer, Clock::time_point now) {
        peer.acceptedAtStart = m_flappingDevices.AcceptedBy(peer.device);
        peer.process = std::make_unique<Child>(
            TlsTerminatorArguments(m_folders.root, peer.port, m_flappingDevices.Ports()[peer.device], false),
            std::vector<std::string>{});
        peer.killAt = now + std::chrono::milliseconds(m_peerLife(m_random));
    }

    static bool Connected(const FlappingPeer& peer, const LoopbackDevices& devices) {
        return devices.AcceptedBy(peer.device) > peer.acceptedAtStart;
    }

    bool AllPeersConnected() const {
        return std::all_of(m_peers.begin(), m_peers.end(),
                           [this](const FlappingPeer& peer) { return Connected(peer, m_flappingDevices); });
    }

    // A peer that ended on its own (its link dropped by the program, or a connection it could not serve)
    // starts again at once; when `killing`, one whose time is up is killed and started again.
    void KeepPeersUp(Clock::time_point now, bool killing) {
        for (FlappingPeer& peer : m_peers) {
            const bool ended = ::waitpid(peer.process->Pid(), nullptr, WNOHANG) == peer.process->Pid();
            if (ended)
                peer.process->Forget();
            if (!ended && !(killing && now >= peer.killAt))
                continue;
            if (Connected(peer, m_flappingDevices))
                ++peer.drops;
            peer.process.reset();
            StartPeer(peer, now);
        }
    }

    void WriteBlock(Application& application) {
        if (application.steady && application.sent - application.received >= MostUnechoed)
            return;
        unsigned char block[BlockBytes];
        for (std::size_t i = 0; i < BlockBytes; ++i)
            block[i] = SequenceByte(application.sent + i);
        const ssize_t n = ::write(application.fd, block, BlockBytes);
        if (n > 0)
            application.sent += static_cast<std::uint64_t>(n);
    }

    void ReadFrom(Application& application) {
        unsigned char buffer[4096];
        for (ssize_t n; (n = ::read(application.fd, buffer, sizeof buffer)) > 0;) {
            if (application.steady)
                for (ssize_t i = 0; i < n; ++i)
                    application.outOfSequence +=
                        buffer[i] != SequenceByte(application.received + static_cast<std::uint64_t>(i)) ? 1
                                                                                                        : 0;
            application.received += static_cast<std::uint64_t>(n);
        }
    }

    // Reads what comes back until `until` or until `done`; while `flapping`, every application writes a
    // block a period and the TLS peers are killed when their time is up. False when `done` never held.
    template <typename Done> bool Exchange(Clock::time_point until, bool flapping, Done&& done) {
        auto nextWrite = Clock::now();
        auto nextProgress = Clock::now() + ProgressPeriod;
        const auto start = Clock::now();
        epoll_event ready[64];
        while (!done()) {
            const auto now = Clock::now();
            if (now >= until)
                return false;
            if (now >= nextWrite) {
                if (flapping)
                    for (Application& application : m_applications)
                        WriteBlock(application);
                KeepPeersUp(now, flapping);
                nextWrite = std::max(nextWrite + WritePeriod, now);
            }
            if (flapping && now >= nextProgress) {
                PrintProgress(std::chrono::duration<double>(now - start).count());
                nextProgress += ProgressPeriod;
            }
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min(nextWrite, until) - now);
            const int count = ::epoll_wait(m_epoll, ready, 64, static_cast<int>(wait.count()));
            for (int i = 0; i < count; ++i)
                ReadFrom(m_applications[ready[i].data.u64]);
        }
        return true;
    }

    std::uint64_t SteadyBytesBack() const {
        std::uint64_t bytes = 0;
        for (const Application& application : m_applications)
            bytes += application.steady ? application.received : 0;
        return bytes;
    }

    int Drops() const {
        int drops = 0;
        for (const FlappingPeer& peer : m_peers)
            drops += peer.drops;
        return drops;
    }

    void PrintProgress(double seconds) const {
        std::printf(
            "%5.0f s: %d drops, %.1f million counters back on the steady ports, program %lld kB resident\n",
            seconds, Drops(), static_cast<double>(SteadyBytesBack()) / 4e6,
            ProcessCounter(m_program->Pid(), "status", "VmRSS"));
    }

    int PrintFigures(long long startKb, double settleSeconds, bool allBack) const {
        std::vector<int> drops;
        for (const FlappingPeer& peer : m_peers)
            drops.push_back(peer.drops);
        std::sort(drops.begin(), drops.end());
        std::uint64_t outOfSequence = 0, missing = 0, flappingBytes = 0;
        for (const Application& application : m_applications) {
            if (!application.steady) {
                flappingBytes += application.received;
                continue;
            }
            outOfSequence += application.outOfSequence;
            missing += application.sent > application.received ? application.sent - application.received : 0;
        }
        const long long endKb = ProcessCounter(m_program->Pid(), "status", "VmRSS");
        std::printf(
            "drops per flapping port: least %d, median %d, most %d (%d in all over %lld s); %.1f MB came "
            "back on the flapping ports between drops\n",
            drops.front(), drops[drops.size() / 2], drops.back(), Drops(),
            static_cast<long long>(m_duration.count()), static_cast<double>(flappingBytes) / 1e6);
        std::printf(
            "steady ports: %.1f million counters (%.1f MB) out and back on %d ports; %llu bytes out of "
            "sequence (lost, added or reordered), %llu bytes missing at the end (both must be 0)\n",
            static_cast<double>(SteadyBytesBack()) / 4e6, static_cast<double>(SteadyBytesBack()) / 1e6,
            SteadyPorts, static_cast<unsigned long long>(outOfSequence),
            static_cast<unsigned long long>(missing));
        std::printf("%s %.1f s after the last kill\n",
                    allBack ? "every flapping port was linked again and every steady byte back"
                            : "not every flapping port was linked again or not every steady byte back",
                    settleSeconds);
        std::printf("program memory: %lld kB resident at the start, %lld kB at the end\n", startKb, endKb);
        return outOfSequence == 0 && missing == 0 && allBack ? 0 : 1;
    }

    const ProgramFolders m_folders;
    const std::chrono::seconds m_duration;
    LoopbackDevices m_steadyDevices;
    LoopbackDevices m_flappingDevices;
    const int m_epoll;
    std::vector<FlappingPeer> m_peers;
    std::unique_ptr<Child> m_program;
    std::vector<Application> m_applications;
    std::mt19937 m_random{42};
    std::uniform_int_distribution<int> m_peerLife{ShortestPeerLifeMs, LongestPeerLifeMs};
};

} // namespace

int PrintFlapFigures(const std::string& root, std::chrono::seconds duration) {
    std::printf(
        "%d ports held by busy applications for %lld s: %d TLS links whose loopback peers are killed "
        "and started again every %d-%d s, %d plain links to echo peers that stay; every application "
        "writes %zu bytes of counters every %lld ms\n",
        Ports, static_cast<long long>(duration.count()), FlappingPorts, ShortestPeerLifeMs / 1000,
        LongestPeerLifeMs / 1000, SteadyPorts, BlockBytes,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(WritePeriod).count()));
    FlapRun run(root, duration);
    return run.Run();
}

} // namespace bench
