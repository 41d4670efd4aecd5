// SPDX-License-Identifier: GPL-3.0-or-later
// A master writes an 8-byte request to its port and waits for the whole 256-byte answer of the TCP device
// behind the port; a poll is that round trip. Light polling asks every port once a period (10 ms, longer
// for more than 200 ports so that the machine keeps up), staggered over the period as independent masters
// would; saturated polling asks again as soon as an answer is in. Each round starts what serves the ports
// afresh, so the light polling from the opening meets the program in the state it has right after start.
// Beside the program and socat (one process per port, up to SocatPortLimit ports), a bare epoll relay
// serves all ports in one process: the floor of what a relay costs.

#include "PollBench.h"

#include "BenchSupport.h"
#include "FloorRelays.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t RequestBytes = 8;
constexpr std::size_t AnswerBytes = 256;
constexpr Clock::duration ShortestPollPeriod = 10ms;
// Light polling asks no more often than this per port served.
constexpr Clock::duration PollSpacing = 100us;
constexpr Clock::duration IdleTime = 3s;
// How long applications that changed their settings stay quiet before their idle CPU is measured.
constexpr Clock::duration QuietTime = 6s;
constexpr int SocatPortLimit = 1024;
constexpr Clock::duration LightTime = 4s;
constexpr Clock::duration SaturatedTime = 3s;
constexpr Clock::duration AnswerDeadline = 5s;
constexpr int PollRounds = 3;

std::array<unsigned char, AnswerBytes> Answer() {
    std::array<unsigned char, AnswerBytes> answer{};
    for (std::size_t i = 0; i < AnswerBytes; ++i)
        answer[i] = static_cast<unsigned char>(i);
    return answer;
}

// A device answers every 8 bytes it receives with the 256-byte answer.
class Devices : public LoopbackDevices {
public:
    explicit Devices(int count)
        : LoopbackDevices(count, [answer = Answer()](const unsigned char*, std::size_t size,
                                                     std::size_t& unanswered, std::string& reply) {
              for (unanswered += size; unanswered >= RequestBytes; unanswered -= RequestBytes)
                  reply.append(answer.begin(), answer.end());
          }) {}
};

struct PhaseFigures {
    double pollsPerSecond = 0;
    double median = 0; // microseconds
    double p99 = 0;
    double cpuPerPoll = 0;    // microseconds of the serving processes' CPU
    double callsPerPoll = 0;  // read- and write-type system calls of the serving processes
    double late = 0;          // share of light polls skipped because the last answer was not in yet
    double busiestThread = 0; // percent of one core taken by the busiest thread of the serving processes
};

// The masters: one per port, all served by the calling thread.
class Masters {
public:
    explicit Masters(std::vector<int> fds) : m_epoll(::epoll_create1(EPOLL_CLOEXEC)), m_ports(fds.size()) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            m_ports[i].fd = fds[i];
            ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = i;
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fds[i], &event);
        }
    }
    ~Masters() {
        for (const Port& port : m_ports)
            ::close(port.fd);
        ::close(m_epoll);
    }
    bool AllOpen() const {
        return std::all_of(m_ports.begin(), m_ports.end(), [](const Port& port) { return port.fd >= 0; });
    }
    // One poll answered on every port. A request that reached a port before its link was up got no
    // answer: after a while without one the port is asked again.
    bool FirstPolls() {
        const auto deadline = Clock::now() + 30s;
        std::vector<bool> answered(m_ports.size());
        while (std::find(answered.begin(), answered.end(), false) != answered.end()) {
            if (Clock::now() > deadline)
                return false;
            for (std::size_t i = 0; i < m_ports.size(); ++i)
                if (!answered[i] && (!m_ports[i].waiting || Clock::now() - m_ports[i].sent > 1s)) {
                    m_askedAgain += m_ports[i].waiting ? 1 : 0;
                    m_ports[i].waiting = false;
                    Send(i);
                }
            Collect(Clock::now() + 50ms, [&](std::size_t i, double) {
                answered[i] = true;
                m_lastFirstAnswer = Clock::now();
            });
        }
        // A port asked twice answers twice: the answers still on their way are read and let go.
        for (int quiet = 0; quiet < 3;)
            quiet = Collect(Clock::now() + 200ms, [](std::size_t, double) {}) ? 0 : quiet + 1;
        for (Port& port : m_ports)
            port.waiting = false;
        m_faults = 0;
        return true;
    }
    PhaseFigures Run(bool saturated, Clock::duration length, const std::vector<pid_t>& pids) {
        const Clock::duration period = std::max<Clock::duration>(
            ShortestPollPeriod, PollSpacing * static_cast<long long>(m_ports.size()));
        std::vector<double> rounds;
        long long late = 0, asked = 0;
        const auto start = Clock::now();
        const auto end = start + length;
        double cpuBefore = 0;
        long long callsBefore = 0;
        std::map<pid_t, double> threadsBefore;
        for (pid_t pid : pids) {
            cpuBefore += CpuSeconds(pid);
            callsBefore += ProcessCounter(pid, "io", "syscr") + ProcessCounter(pid, "io", "syscw");
            threadsBefore.merge(ThreadCpuSeconds(pid));
        }
        const auto done = [&](std::size_t i, double microseconds) {
            rounds.push_back(microseconds);
            if (saturated && Clock::now() < end)
                Send(i);
        };
        if (saturated)
            for (std::size_t i = 0; i < m_ports.size(); ++i)
                Send(i);
        for (long long slot = 0;;) {
            const auto now = Clock::now();
            if (now >= end)
                break;
            auto next = end;
            if (!saturated) {
                const auto slotTime = [&](long long k) -> Clock::time_point {
                    return start + period * k / static_cast<long long>(m_ports.size());
                };
                for (; slotTime(slot) <= now; ++slot) {
                    const std::size_t i = static_cast<std::size_t>(slot) % m_ports.size();
                    ++asked;
                    if (m_ports[i].waiting)
                        ++late;
                    else
                        Send(i);
                }
                next = std::min(end, slotTime(slot));
            }
            Collect(next, done);
        }
        // The polls still out are waited for and counted; none may be lost.
        const auto deadline = Clock::now() + AnswerDeadline;
        while (Waiting() > 0 && Clock::now() < deadline)
            Collect(deadline, done);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        double cpuAfter = 0;
        long long callsAfter = 0;
        double busiest = 0;
        for (pid_t pid : pids) {
            cpuAfter += CpuSeconds(pid);
            callsAfter += ProcessCounter(pid, "io", "syscr") + ProcessCounter(pid, "io", "syscw");
            for (const auto& [thread, seconds] : ThreadCpuSeconds(pid))
                busiest = std::max(busiest, seconds - threadsBefore[thread]);
        }
        m_faults += Waiting();
        PhaseFigures figures;
        if (rounds.empty())
            return figures;
        const double polls = static_cast<double>(rounds.size());
        std::sort(rounds.begin(), rounds.end());
        figures.pollsPerSecond = polls / seconds;
        figures.median = rounds[rounds.size() / 2];
        figures.p99 = rounds[std::min(rounds.size() - 1, rounds.size() * 99 / 100)];
        figures.cpuPerPoll = (cpuAfter - cpuBefore) * 1e6 / polls;
        figures.callsPerPoll = static_cast<double>(callsAfter - callsBefore) / polls;
        figures.late = asked > 0 ? static_cast<double>(late) / static_cast<double>(asked) : 0.0;
        figures.busiestThread = busiest / seconds * 100.0;
        return figures;
    }
    // Polls whose answer was lost, cut short, changed or followed by bytes nobody asked for.
    long long Faults() const { return m_faults; }
    // When the last port gave its first answer; the answers read after it are not counted.
    Clock::time_point LastFirstAnswer() const { return m_lastFirstAnswer; }
    // Ports whose first poll went unanswered and were asked again.
    long long AskedAgain() const { return m_askedAgain; }

private:
    struct Port {
        int fd = -1;
        bool waiting = false;
        Clock::time_point sent;
        std::size_t received = 0;
    };

    std::size_t Waiting() const {
        return static_cast<std::size_t>(
            std::count_if(m_ports.begin(), m_ports.end(), [](const Port& port) { return port.waiting; }));
    }

    void Send(std::size_t i) {
        static const unsigned char request[RequestBytes] = {1, 3, 0, 0, 0, 125, 0x85, 0xeb};
        Port& port = m_ports[i];
        port.waiting = true;
        port.received = 0;
        port.sent = Clock::now();
        if (::write(port.fd, request, sizeof request) != static_cast<ssize_t>(sizeof request))
            ++m_faults;
    }

    // Reads what the ports have until `until`; `done(port, microseconds)` for each poll answered whole.
    // False when nothing came.
    template <typename Done> bool Collect(Clock::time_point until, Done&& done) {
        static const auto answer = Answer();
        const auto wait = std::max(Clock::duration::zero(), until - Clock::now());
        const timespec timeout{static_cast<time_t>(wait / 1s), static_cast<long>((wait % 1s) / 1ns)};
        epoll_event ready[64];
        const int count = ::epoll_pwait2(m_epoll, ready, 64, &timeout, nullptr);
        for (int e = 0; e < count; ++e) {
            const std::size_t i = ready[e].data.u64;
            Port& port = m_ports[i];
            unsigned char buffer[4096];
            const ssize_t n = ::read(port.fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            const auto now = Clock::now();
            const std::size_t got = static_cast<std::size_t>(n);
            if (!port.waiting || port.received + got > AnswerBytes ||
                std::memcmp(buffer, answer.data() + port.received, got) != 0) {
                ++m_faults;
                port.waiting = false;
                continue;
            }
            port.received += got;
            if (port.received == AnswerBytes) {
                port.waiting = false;
                done(i, std::chrono::duration<double, std::micro>(now - port.sent).count());
            }
        }
        return count > 0;
    }

    const int m_epoll;
    std::vector<Port> m_ports;
    long long m_faults = 0;
    long long m_askedAgain = 0;
    Clock::time_point m_lastFirstAnswer;
};

struct RoundFigures {
    PhaseFigures fromOpening, saturated, afterSaturation;
    double firstAnswers = 0;       // milliseconds from the start until every port had answered once
    double residentKb = 0;         // resident memory of the serving processes together
    double proportionalKb = 0;     // their memory with each shared page split among the processes using it
    double idleCpu = 0;            // percent of one core while every port is open and nobody polls
    double idleCpuLineEditing = 0; // the same once the applications have switched line editing on
};

enum class Subject { Program, Socat, EpollRelay };

const char* NameOf(Subject subject) {
    switch (subject) {
    case Subject::Program:
        return "tolvex";
    case Subject::Socat:
        return "socat";
    case Subject::EpollRelay:
        return "epoll";
    }
    return "";
}

void PrintPhase(const char* who, const char* phase, const PhaseFigures& figures) {
    std::printf("%-7s %-18s %8.0f polls/s  median %7.1f us  p99 %8.1f us  CPU %6.1f us/poll  %5.1f calls/poll"
                "  late %4.1f %%  busiest thread %5.1f %% of a core\n",
                who, phase, figures.pollsPerSecond, figures.median, figures.p99, figures.cpuPerPoll,
                figures.callsPerPoll, figures.late * 100, figures.busiestThread);
}

double CpuOf(const std::vector<pid_t>& pids) {
    double seconds = 0;
    for (pid_t pid : pids)
        seconds += CpuSeconds(pid);
    return seconds;
}

// Starts what serves the ports; false when a port did not appear in time.
// `started`: when the first process was started.
bool StartSubject(Subject subject, const std::string& root, int round, const Devices& devices,
                  std::vector<std::unique_ptr<Child>>& processes, std::vector<int>& fds,
                  Clock::time_point& started) {
    const int ports = static_cast<int>(devices.Ports().size());
    const std::string tag = std::to_string(ports) + "-" + std::to_string(round);
    std::vector<std::string> links;
    if (subject == Subject::Program) {
        const ProgramFolders folders(root + "/poll" + tag);
        folders.StoreClientPorts(devices.Ports());
        started = Clock::now();
        processes.push_back(std::make_unique<Child>(
            std::vector<std::string>{ProgramUnderTest(), "--headless"}, folders.Environment()));
        for (int i = 1; i <= ports; ++i)
            links.push_back(folders.Link("COM" + std::to_string(i)));
    } else if (subject == Subject::EpollRelay) {
        const std::string prefix = root + "/poll-epoll" + tag + "-";
        started = Clock::now();
        processes.push_back(std::make_unique<Child>(
            BenchCommand(FloorRelayArguments(FloorRelay::Epoll, prefix, devices.Ports())),
            std::vector<std::string>{}));
        for (int i = 1; i <= ports; ++i)
            links.push_back(prefix + std::to_string(i));
    } else {
        started = Clock::now();
        for (int i = 0; i < ports; ++i) {
            links.push_back(root + "/poll-socat" + tag + "-" + std::to_string(i));
            processes.push_back(std::make_unique<Child>(
                std::vector<std::string>{"socat", "PTY,link=" + links.back() + ",raw,echo=0",
                                         "TCP:127.0.0.1:" + std::to_string(devices.Ports()[i])},
                std::vector<std::string>{}));
        }
    }
    // Ports appear in no particular order, so none of them tells that all the others are there.
    for (const std::string& link : links) {
        if (!WaitUntil([&] { return fs::exists(link); }, std::chrono::seconds(120))) {
            std::printf("%s: %s did not appear within the deadline\n", NameOf(subject), link.c_str());
            return false;
        }
        fds.push_back(OpenApplication(link));
    }
    return true;
}

// One round of one side: what serves the ports started afresh, the three phases, the memory, then the
// CPU while every port is open and idle.
bool RunRound(Subject subject, const std::string& root, int ports, int round, RoundFigures& figures) {
    const char* who = NameOf(subject);
    Devices devices(ports);
    std::vector<std::unique_ptr<Child>> processes;
    std::vector<int> fds;
    Clock::time_point started;
    if (!StartSubject(subject, root, round, devices, processes, fds, started))
        return false;
    std::vector<pid_t> pids;
    for (const auto& process : processes)
        pids.push_back(process->Pid());
    const auto sinceStart = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    };
    const double opened = sinceStart();
    Masters masters(fds);
    if (!masters.AllOpen() || !WaitUntil([&] { return devices.Accepted() >= ports; })) {
        std::printf("%s: not every port answered within the deadline\n", who);
        return false;
    }
    const double connected = sinceStart();
    if (!masters.FirstPolls()) {
        std::printf("%s: not every port answered within the deadline\n", who);
        return false;
    }
    figures.firstAnswers =
        std::chrono::duration<double, std::milli>(masters.LastFirstAnswer() - started).count();
    std::printf("%-7s every port answered %.0f ms after the start (every port opened after %.0f ms, every "
                "device called after %.0f ms; %lld asked again after 1 s)\n",
                who, figures.firstAnswers, opened, connected, masters.AskedAgain());
    figures.fromOpening = masters.Run(false, LightTime, pids);
    PrintPhase(who, "light from opening", figures.fromOpening);
    figures.saturated = masters.Run(true, SaturatedTime, pids);
    PrintPhase(who, "saturated", figures.saturated);
    figures.afterSaturation = masters.Run(false, LightTime, pids);
    PrintPhase(who, "light after", figures.afterSaturation);
    for (pid_t pid : pids) {
        figures.residentKb += static_cast<double>(ProcessCounter(pid, "status", "VmRSS"));
        figures.proportionalKb += static_cast<double>(ProcessCounter(pid, "smaps_rollup", "Pss"));
    }
    const auto idleCpu = [&] {
        const double cpuBefore = CpuOf(pids);
        std::this_thread::sleep_for(IdleTime);
        return (CpuOf(pids) - cpuBefore) / std::chrono::duration<double>(IdleTime).count() * 100.0;
    };
    figures.idleCpu = idleCpu();
    // Applications that have the kernel edit their input (a C program's defaults, or a terminal's), whose
    // settings the program has to look at itself; measured once they have been quiet for a while.
    LetTheKernelEditInput(fds);
    std::this_thread::sleep_for(QuietTime);
    figures.idleCpuLineEditing = idleCpu();
    std::printf("%-7s memory %.0f kB resident, %.0f kB proportional (%zu processes); idle CPU %.2f %%, with "
                "line editing %.2f %%\n",
                who, figures.residentKb, figures.proportionalKb, pids.size(), figures.idleCpu,
                figures.idleCpuLineEditing);
    if (masters.Faults() > 0) {
        std::printf("%s: %lld polls lost, cut short or changed bytes\n", who, masters.Faults());
        return false;
    }
    return true;
}

PhaseFigures MedianPhase(const std::vector<RoundFigures>& rounds, PhaseFigures RoundFigures::*phase) {
    std::vector<PhaseFigures> phases;
    for (const RoundFigures& round : rounds)
        phases.push_back(round.*phase);
    return {Median(phases, &PhaseFigures::pollsPerSecond),
            Median(phases, &PhaseFigures::median),
            Median(phases, &PhaseFigures::p99),
            Median(phases, &PhaseFigures::cpuPerPoll),
            Median(phases, &PhaseFigures::callsPerPoll),
            Median(phases, &PhaseFigures::late),
            Median(phases, &PhaseFigures::busiestThread)};
}

// The program's own memory: started with no port, once it has settled.
std::pair<double, double> MemoryWithoutPorts(const std::string& root) {
    const ProgramFolders folders(root + "/poll-none");
    Child program({ProgramUnderTest(), "--headless"}, folders.Environment());
    std::this_thread::sleep_for(2s);
    return {static_cast<double>(ProcessCounter(program.Pid(), "status", "VmRSS")),
            static_cast<double>(ProcessCounter(program.Pid(), "smaps_rollup", "Pss"))};
}

int PrintPollFiguresFor(const std::string& root, int ports, std::pair<double, double> ownMemory) {
    const Clock::duration period =
        std::max<Clock::duration>(ShortestPollPeriod, PollSpacing * static_cast<long long>(ports));
    std::printf(
        "%d ports polled like Modbus devices (%zu-byte request, %zu-byte answer from a TCP device on "
        "loopback): light polling every %lld ms from the opening, then saturated, then light again, then "
        "idle; %d rounds taking turns, each started afresh, then the median\n",
        ports, RequestBytes, AnswerBytes,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(period).count()),
        PollRounds);
    std::vector<Subject> subjects{Subject::Program, Subject::EpollRelay};
    if (ports <= SocatPortLimit)
        subjects.push_back(Subject::Socat);
    std::map<Subject, std::vector<RoundFigures>> rounds;
    for (int round = 0; round < PollRounds; ++round)
        for (std::size_t turn = 0; turn < subjects.size(); ++turn) {
            const Subject subject = subjects[(static_cast<std::size_t>(round) + turn) % subjects.size()];
            RoundFigures figures;
            if (!RunRound(subject, root, ports, round, figures))
                return 1;
            rounds[subject].push_back(figures);
        }
    struct Phase {
        const char* name;
        PhaseFigures RoundFigures::*figures;
    };
    const Phase phases[] = {{"light from opening", &RoundFigures::fromOpening},
                            {"saturated", &RoundFigures::saturated},
                            {"light after", &RoundFigures::afterSaturation}};
    for (const Phase& phase : phases) {
        const PhaseFigures ours = MedianPhase(rounds[Subject::Program], phase.figures);
        for (const Subject subject : subjects) {
            std::printf("median  ");
            PrintPhase(NameOf(subject), phase.name, MedianPhase(rounds[subject], phase.figures));
        }
        for (const Subject other : subjects) {
            if (other == Subject::Program)
                continue;
            const PhaseFigures theirs = MedianPhase(rounds[other], phase.figures);
            std::printf("goals: %d ports, %s, against %s: polls/s %.2fx, median %.2fx, p99 %.2fx, CPU per "
                        "poll %.2fx\n",
                        ports, phase.name, NameOf(other), Ratio(ours.pollsPerSecond, theirs.pollsPerSecond),
                        Ratio(ours.median, theirs.median), Ratio(ours.p99, theirs.p99),
                        Ratio(ours.cpuPerPoll, theirs.cpuPerPoll));
        }
    }
    for (const Subject subject : subjects)
        std::printf(
            "median  %-7s every port answered %.0f ms after the start; memory %.0f kB resident, %.0f kB "
            "proportional; idle CPU %.2f %%, with line editing %.2f %%\n",
            NameOf(subject), Median(rounds[subject], &RoundFigures::firstAnswers),
            Median(rounds[subject], &RoundFigures::residentKb),
            Median(rounds[subject], &RoundFigures::proportionalKb),
            Median(rounds[subject], &RoundFigures::idleCpu),
            Median(rounds[subject], &RoundFigures::idleCpuLineEditing));
    const std::vector<RoundFigures>& program = rounds[Subject::Program];
    std::printf("goals: %d ports, every port answered %.0f ms after the start (at most 2000); memory %.1f kB "
                "resident and %.1f kB proportional a port above the program's own %.0f / %.0f kB (at most "
                "40); idle CPU %.2f %%, with line editing %.2f %% (0)\n",
                ports, Median(program, &RoundFigures::firstAnswers),
                (Median(program, &RoundFigures::residentKb) - ownMemory.first) / ports,
                (Median(program, &RoundFigures::proportionalKb) - ownMemory.second) / ports, ownMemory.first,
                ownMemory.second, Median(program, &RoundFigures::idleCpu),
                Median(program, &RoundFigures::idleCpuLineEditing));
    for (const Subject other : subjects)
        if (other != Subject::Program)
            std::printf("goals: %d ports, memory (proportional) %.2fx %s's\n", ports,
                        Ratio(Median(program, &RoundFigures::proportionalKb),
                              Median(rounds[other], &RoundFigures::proportionalKb)),
                        NameOf(other));
    return 0;
}

} // namespace

int PrintPollFigures(const std::string& root, const std::vector<int>& portCounts) {
    const std::pair<double, double> ownMemory = MemoryWithoutPorts(root);
    for (const int ports : portCounts)
        if (PrintPollFiguresFor(root, ports, ownMemory) != 0)
            return 1;
    return 0;
}

} // namespace bench
