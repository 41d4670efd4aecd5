// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchSupport.h"

#include "CRegistryDatabase.h"
#include "CRegistryStore.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

// An unset or empty TOLVEX_BENCH_PROGRAM both fall back to TOLVEX_BINARY.
std::string ProgramUnderTest() {
    const char* other = std::getenv("TOLVEX_BENCH_PROGRAM");
    return other && *other ? other : TOLVEX_BINARY;
}

std::vector<std::string> BenchCommand(const std::vector<std::string>& arguments) {
    // /proc/self/exe resolves to the running executable, so the restarted bench is the same binary
    // however it was invoked.
    std::vector<std::string> command{fs::read_symlink("/proc/self/exe").string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// argv and envp hold pointers into `arguments` and the local environmentText, which stay alive
// until posix_spawnp has copied them.
Child::Child(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environmentText;
    for (char** entry = environ; *entry; ++entry)
        environmentText.emplace_back(*entry);
    // The extra entries go after the inherited ones, not in place of them.
    environmentText.insert(environmentText.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (std::string& entry : environmentText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stderr goes to /dev/null so its messages do not mix with the printed figures;
    // stdout stays shared.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawnp looks argv[0] up in PATH, which lets "socat" and "openssl" be given bare. A
    // failed spawn leaves m_pid at -1, so the destructor neither signals nor waits.
    if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

// Waiting after SIGTERM reaps the child, so no zombie is left for each Child that goes.
Child::~Child() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// The condition is checked before the clock, so one that already holds returns true at once.
// Checks come about every 10 ms. Once the deadline has passed, false is returned without one last
// check.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool RunToEnd(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment) {
    Child child(arguments, extraEnvironment);
    int status = 0;
    // The waitpid result must equal the pid, or the status was never filled in.
    const bool ended = child.Pid() > 0 && ::waitpid(child.Pid(), &status, 0) == child.Pid();
    // The child has already been reaped here, so Forget keeps the destructor from sending SIGTERM
    // to a pid that may have been reused.
    child.Forget();
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int ListenOnLoopback(int flags, int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | flags, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 in sin_port lets bind pick any free port. getsockname then reads the chosen one back
    // into `address`.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

bool Listening(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused or failed connect gives false. The probe is closed either way.
    const bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

int FreePort() {
    // The listener is closed before returning, so the port is free again, but any other process
    // may take it before the caller binds it.
    int port = 0;
    const int listener = ListenOnLoopback(0, port);
    ::close(listener);
    return port;
}

int OpenApplication(const std::string& path) {
    // O_NOCTTY keeps the pty from becoming the bench's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B115200);
    ::tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

void LetTheKernelEditInput(const std::vector<int>& fds) {
    for (int fd : fds) {
        termios settings{};
        ::tcgetattr(fd, &settings);
        // ICRNL turns each received CR into NL. ICANON holds input back until a whole line has
        // arrived.
        settings.c_iflag |= ICRNL;
        settings.c_lflag |= ICANON;
        ::tcsetattr(fd, TCSANOW, &settings);
    }
}

bool WaitForEcho(int fd) {
    // Each attempt writes one more probe and waits up to 200 ms for anything to come back.
    // WaitUntil repeats this every 10 ms for its default 30 s, so several probes can be in flight.
    const bool echoed = WaitUntil([fd] {
        const char probe = 'p';
        if (::write(fd, &probe, 1) != 1)
            return false;
        pollfd readable{fd, POLLIN, 0};
        return ::poll(&readable, 1, 200) > 0;
    });
    // The pause lets late probes arrive. The loop then reads until nothing is pending, so no probe
    // byte is counted by a later measurement.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buffer[4096];
    for (pollfd readable{fd, POLLIN, 0};
         ::poll(&readable, 1, 0) > 0 && ::read(fd, buffer, sizeof buffer) > 0;)
        ;
    return echoed;
}

bool MakeCertificate(const std::string& folder) {
    fs::create_directories(folder);
    // -nodes leaves the key unencrypted so socat can load it without a passphrase.
    return RunToEnd({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem", "-days", "2",
                     "-subj", "/CN=bench.test"},
                    {});
}

std::vector<std::string> TlsTerminatorArguments(const std::string& folder, int port, int targetPort,
                                                bool forEachConnection) {
    // With "fork," socat serves each connection in a child of its own and keeps listening. Without
    // it, the single socat process ends after its one connection.
    return {"socat",
            "OPENSSL-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr," +
                (forEachConnection ? "fork," : "") + "nodelay,cert=" + folder + "/cert.pem,key=" + folder +
                "/key.pem,verify=0",
            "TCP:127.0.0.1:" + std::to_string(targetPort) + ",nodelay"};
}

namespace {

// Both keys sit above the low 32 bits, where connection descriptors are used as keys directly, so
// they never collide. A listener's key carries its index in the low bits; for example, listener 3
// gets (1<<33)|3.
constexpr std::uint64_t StopKey = 1ull << 32;
constexpr std::uint64_t ListenerKey = 1ull << 33;

} // namespace

LoopbackDevices::LoopbackDevices(int count, Reply reply)
    : m_reply(std::move(reply)), m_epoll(::epoll_create1(EPOLL_CLOEXEC)), m_stop(::eventfd(0, EFD_CLOEXEC)),
      m_acceptedBy(static_cast<std::size_t>(count)) {
    // The eventfd is watched first, so a stop request is seen however many devices there are. The
    // thread starts only after m_listeners and m_ports are complete. Serve reads them without a
    // lock because they no longer change.
    Watch(m_stop, StopKey);
    for (int i = 0; i < count; ++i) {
        int port = 0;
        m_listeners.push_back(ListenOnLoopback(SOCK_NONBLOCK | SOCK_CLOEXEC, port));
        m_ports.push_back(port);
        Watch(m_listeners.back(), ListenerKey | static_cast<std::uint64_t>(i));
    }
    m_thread = std::thread([this] { Serve(); });
}

LoopbackDevices::~LoopbackDevices() {
    // Writing to the eventfd wakes epoll_wait with StopKey. The join comes before any descriptor
    // is closed, so Serve never touches a closed one. m_connections is only safe to read after the
    // join.
    const std::uint64_t one = 1;
    (void)!::write(m_stop, &one, sizeof one);
    m_thread.join();
    for (const auto& [fd, unanswered] : m_connections)
        ::close(fd);
    for (int listener : m_listeners)
        ::close(listener);
    ::close(m_stop);
    ::close(m_epoll);
}

void LoopbackDevices::Watch(int fd, std::uint64_t key) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

void LoopbackDevices::Serve() {
    epoll_event ready[64];
    std::string answer;
    for (;;) {
        // The descriptors are registered without EPOLLET, so a listener with more pending
        // connections, or a socket with unread bytes, is reported again on the next wait.
        const int count = ::epoll_wait(m_epoll, ready, 64, -1);
        for (int i = 0; i < count; ++i) {
            const std::uint64_t key = ready[i].data.u64;
            // A stop returns at once, even when other events in the same batch are still
            // unhandled.
            if (key == StopKey)
                return;
            if (key & ListenerKey) {
                // The mask strips ListenerKey. For the key (1<<33)|3 it leaves index 3.
                const std::size_t index = key & 0xffffffffu;
                const int connection = ::accept4(m_listeners[index], nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0)
                    continue;
                const int on = 1;
                ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                // Each connection's unanswered count starts at 0. It lives in m_connections and
                // goes by reference to m_reply on every read, so it carries over between reads on
                // that socket.
                m_connections[connection] = 0;
                Watch(connection, static_cast<std::uint64_t>(connection));
                ++m_acceptedBy[index];
                ++m_accepted;
                continue;
            }
            const int connection = static_cast<int>(key);
            unsigned char buffer[4096];
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            // 0 means the peer closed, below 0 a read error. Either way the socket leaves epoll
            // and the map before its descriptor number can be reused by accept4.
            if (n <= 0) {
                ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection, nullptr);
                ::close(connection);
                m_connections.erase(connection);
                continue;
            }
            answer.clear();
            m_reply(buffer, static_cast<std::size_t>(n), m_connections[connection], answer);
            // Accepted sockets are blocking, so a write waits for buffer space. A failed write
            // drops the rest of that answer.
            for (std::size_t done = 0; done < answer.size();) {
                const ssize_t w = ::write(connection, answer.data() + done, answer.size() - done);
                if (w <= 0)
                    break;
                done += static_cast<std::size_t>(w);
            }
        }
    }
}

namespace {

// User and system time from a stat file of /proc, in seconds.
double StatCpuSeconds(const std::string& path) {
    std::ifstream stat(path);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself contain spaces or ')', so the last ')' marks its
    // end. Two characters later comes field 3, the state.
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // utime is field 14 and stime field 15, both in clock ticks. For example, 250 + 50 ticks at
    // 100 ticks per second gives 3.0 s. A missing or unreadable file yields 0.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            user = std::stoull(field);
        if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

double CpuSeconds(pid_t pid) {
    // The process's CPU clock counts nanoseconds of all its threads, also those that ended; /proc's stat
    // counts clock ticks per process, and a thousand processes that each run a few milliseconds in a
    // phase would all read as none until each passed its next tick.
    clockid_t clock{};
    timespec time{};
    // If either call fails, for example once the process is gone, the result is 0.
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &time) != 0)
        return 0;
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

std::map<pid_t, double> ThreadCpuSeconds(pid_t pid) {
    std::map<pid_t, double> threads;
    std::error_code error;
    // The error_code form returns an empty map for a process that does not exist, instead of
    // throwing. Each entry's name is a thread id.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        threads[std::atoi(entry.path().filename().c_str())] = StatCpuSeconds(entry.path() / "stat");
    return threads;
}

long long ProcessCounter(pid_t pid, const char* file, const std::string& name) {
    std::ifstream lines("/proc/" + std::to_string(pid) + "/" + file);
    // A name only matches when the colon follows it directly. std::stoll skips the padding and
    // stops at a unit, so "VmRSS:   1234 kB" gives 1234. A counter that is not found gives 0.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::stoll(line.substr(name.size() + 1));
    return 0;
}

ProgramFolders::ProgramFolders(const std::string& root) : root(root) {
    fs::create_directories(root + "/config/tolvex");
    fs::create_directories(root + "/runtime");
    // owner_all gives mode 0700, the mode the XDG base directory rules require of XDG_RUNTIME_DIR.
    fs::permissions(root + "/runtime", fs::perms::owner_all);
}

std::vector<std::string> ProgramFolders::Environment() const {
    return {"HOME=" + root, "XDG_CONFIG_HOME=" + root + "/config", "XDG_RUNTIME_DIR=" + root + "/runtime"};
}

std::string ProgramFolders::Link(const std::string& name) const {
    return root + "/runtime/tolvex/" + name;
}

bool ProgramFolders::AllLinksExist(int count) const {
    for (int i = 1; i <= count; ++i)
        if (!fs::exists(Link("COM" + std::to_string(i))))
            return false;
    return true;
}

void ProgramFolders::StoreClientPort(const std::string& name, int peerPort, LinkKind link) const {
    // Each call opens the registry database by itself and saves a single port through the store.
    CRegistryDatabase database(root + "/config/tolvex/registry.db");
    CRegistryStore store(database);
    CVSPDataBasic port;
    port.PortName = name;
    port.PeerName = "127.0.0.1";
    port.PeerPort = peerPort;
    // The link kind sets at most one of the two flags. Plain leaves both at 0.
    port.TelComUse = link == LinkKind::Telnet ? 1 : 0;
    port.SSLUse = link == LinkKind::Tls ? 1 : 0;
    store.SavePort(port);
}

void ProgramFolders::StoreClientPorts(const std::vector<int>& peerPorts) const {
    CRegistryDatabase database(root + "/config/tolvex/registry.db");
    CRegistryStore store(database);
    for (std::size_t i = 0; i < peerPorts.size(); ++i) {
        CVSPDataBasic port;
        // Names count from 1, so peerPorts[0] becomes COM1. The Telnet and TLS flags keep their
        // CVSPDataBasic defaults.
        port.PortName = "COM" + std::to_string(i + 1);
        port.PeerName = "127.0.0.1";
        port.PeerPort = peerPorts[i];
        store.SavePort(port);
    }
}

void ProgramFolders::StoreServerPorts(int count, int firstNumber, int firstLocalPort) const {
    CRegistryDatabase database(root + "/config/tolvex/registry.db");
    CRegistryStore store(database);
    for (int i = 0; i < count; ++i) {
        CVSPDataBasic port;
        // For example, count 3, firstNumber 2 and firstLocalPort 44000 give COM2:44000, COM3:44001
        // and COM4:44002.
        port.PortName = "COM" + std::to_string(firstNumber + i);
        port.VspMode = PortMode::TcpServer;
        port.LocalPort = firstLocalPort + i;
        store.SavePort(port);
    }
}

} // namespace bench
