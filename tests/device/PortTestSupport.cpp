// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortTestSupport.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Compares whole events, both kind and values, so {"OpenClose", {1}} counts only opens and never
// the closes recorded as {"OpenClose", {0}}.
int RecordingEvents::Count(const PortEvent& event) const {
    return static_cast<int>(std::count(log.begin(), log.end(), event));
}

// Matches on the kind alone, whatever values the events carry. For example, every "DeviceReady"
// counts, as does every "Break" whether on or off.
int RecordingEvents::CountKind(const std::string& kind) const {
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const PortEvent& e) { return e.kind == kind; }));
}

// The thread is compared with the one that built the recorder, and the flag is never cleared once
// set. ids and log grow together, so ids[i] is the port id of log[i].
void RecordingEvents::Add(int id, PortEvent event) {
    if (std::this_thread::get_id() != m_thread)
        raisedOffThread = true;
    ids.push_back(id);
    log.push_back(std::move(event));
}

// Non-blocking, so Send and Receive can poll against deadlines instead of blocking. O_NOCTTY keeps
// the terminal from becoming this process's controlling terminal. A failed open leaves m_fd
// negative, which is what IsOpen reports.
Application::Application(const std::string& path)
    : m_fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}

Application::~Application() {
    Close();
}

// Resetting to -1 makes a second Close, such as the one in the destructor after an explicit Close,
// do nothing.
void Application::Close() {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool Application::MakeRaw(unsigned speed, unsigned extraCflag, unsigned extraIflag) {
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    // Many serial programs clear every local flag, EXTPROC included.
    tio.c_lflag = 0;
    // The port keeps what the last application set: choose every flag that matters here.
    tio.c_cflag &= ~(CSTOPB | CRTSCTS);
    // The control flags matching CSTOPB and CRTSCTS are cleared above, and only extraCflag adds
    // flags on top of the raw setup. The input flags on the next line are replaced outright, so
    // only extraIflag remains set.
    tio.c_cflag |= CLOCAL | CREAD | extraCflag;
    tio.c_iflag = extraIflag;
    cfsetspeed(&tio, speed);
    return tcsetattr(m_fd, TCSANOW, &tio) == 0;
}

// A partial write advances `sent`. On EAGAIN, EINTR or a zero-byte write, it waits up to 10 ms for
// room and tries again. Any other error fails at once. If the five seconds run out first, the
// result is false because not all bytes went.
bool Application::Send(const std::string& bytes) {
    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sent < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = write(m_fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            pollfd pfd{m_fd, POLLOUT, 0};
            poll(&pfd, 1, 10);
        }
    }
    return sent == bytes.size();
}

std::string Application::Receive(std::size_t count, std::chrono::milliseconds timeout) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
        // The port is driven from this thread's event loop, so keep it turning while we wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        char buffer[4096];
        // Never asks for more than is still missing, so bytes beyond `count` stay in the terminal
        // for a later Receive or Waiting.
        ssize_t n = read(m_fd, buffer, std::min(sizeof buffer, count - received.size()));
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        pollfd pfd{m_fd, POLLIN, 0};
        // Waits at most 1 ms, so the event loop at the top of the loop keeps turning while nothing
        // arrives.
        poll(&pfd, 1, 1);
    }
    return received;
}

int Application::Waiting() const {
    int waiting = 0;
    // If the ioctl fails, `waiting` keeps its starting value, so the result is 0.
    ioctl(m_fd, FIONREAD, &waiting);
    return waiting;
}

// Yields 256 bytes, values 0 through 255 in order, NUL and control characters included.
std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}
