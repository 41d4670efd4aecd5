// SPDX-License-Identifier: GPL-3.0-or-later
#include "PtyPort.h"

#include "PortLink.h"
#include "PortName.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <set>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

// What the port reads ahead of Read, so settings changes are seen even while the engine is not reading.
// A pseudo-terminal hands out at most 4 KB a read, and a read right after one that emptied it waits for
// the kernel to refill it: two full reads, then the bytes go on their way, keep the application's writes
// and the network moving at once (a 16 KB stage moved a fifth less per second than this one).
constexpr std::size_t kStageLimit = 8192;
// Staging stops once less room than one full read is left, rather than pay a system call for the few
// bytes that would still fit.
constexpr std::size_t kFullRead = 4096;
// The most bytes the kernel holds ready for one read of a terminal; a read that got fewer took all there
// were, and bytes that reach the terminal after it wake the device's watch again.
constexpr std::size_t kKernelReadBuffer = 4095;

// How long after the wake-up that took every report a write may rely on the settings those reports told.
// A change the application makes within this time meets bytes already on their way to it, as on a line.
constexpr std::chrono::microseconds kReportsCurrentFor{500};

// Edge-triggered: the device wakes us once per change, never again for bytes we chose to leave waiting.
constexpr std::uint32_t kDeviceEvents = EPOLLIN | EPOLLET;

// How often an open port whose settings the kernel does not report looks at them. Applications change
// their settings around what they send and receive, seldom after a long silence: a port whose application
// has been quiet for a second looks less often, and after five seconds seldom, each on a ticker of its
// own, so that thousands of idle ports neither read settings that never change nor are visited on every
// tick of the busy ones. The settings are read again before any byte the application writes is taken and
// before the first bytes written to it after a silence, so a change never comes after bytes that followed
// it; only a change with no bytes after it waits for the next tick.
constexpr std::chrono::milliseconds kSettingsPollInterval{50};
constexpr std::chrono::milliseconds kQuietSettingsPollInterval{200};
constexpr std::chrono::milliseconds kDormantSettingsPollInterval{2000};
constexpr unsigned kPollsBeforeQuiet = 20;
constexpr unsigned kPollsBeforeDormant = kPollsBeforeQuiet + 20;

// The links the ports of this process have published. The instance lock keeps every other instance out of
// the port directory, so a link to a live pseudo-terminal that none of ours holds was left by a run that
// died, and its number may since have gone to someone else's terminal: it is replaced, never attached to.
class HeldLinks {
public:
    static HeldLinks& Instance() {
        static HeldLinks links;
        return links;
    }
    bool Holds(const std::filesystem::path& link) {
        std::lock_guard guard(m_lock);
        return m_links.contains(link);
    }
    void Add(const std::filesystem::path& link) {
        std::lock_guard guard(m_lock);
        m_links.insert(link);
    }
    void Remove(const std::filesystem::path& link) {
        std::lock_guard guard(m_lock);
        m_links.erase(link);
    }

private:
    std::mutex m_lock;
    std::set<std::filesystem::path> m_links;
};

bool MayPublishAt(const std::filesystem::path& link) {
    switch (InspectPortLink(link)) {
    case PortLinkState::Free:
    case PortLinkState::Stale:
        return true;
    case PortLinkState::LivePort:
        return !HeldLinks::Instance().Holds(link);
    case PortLinkState::SerialDevice:
    case PortLinkState::Foreign:
        return false;
    }
    return false;
}

bool SameTarget(const std::filesystem::path& link, const std::string& target) {
    std::error_code error;
    return std::filesystem::read_symlink(link, error) == target && !error;
}

} // namespace

std::unique_ptr<PortDevice> MakePtyPort(int portId, PortDeviceEvents& events,
                                        const std::string& portDirectory) {
    return std::make_unique<PtyPort>(portId, events, portDirectory);
}

PtyPort::PtyPort(int portId, PortDeviceEvents& events, std::filesystem::path portDirectory)
    : m_id(portId), m_events(events), m_directory(std::move(portDirectory)),
      m_settingsPoll(CSharedTicker::ForThisThread(kSettingsPollInterval)),
      m_quietSettingsPoll(CSharedTicker::ForThisThread(kQuietSettingsPollInterval)),
      m_dormantSettingsPoll(CSharedTicker::ForThisThread(kDormantSettingsPollInterval)) {
    m_pacingTimer.setSingleShot(true);
    m_pacingTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pacingTimer, &QTimer::timeout, this,
            [this] { Raise({[id = m_id](PortDeviceEvents& e) { e.OnDeviceReady(id); }}); });
    m_breakTimer.setSingleShot(true);
    m_breakTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_breakTimer, &QTimer::timeout, this, [this] { OnBreakTimer(); });
}

PtyPort::~PtyPort() {
    m_settingsPoll->Remove(this);
    m_quietSettingsPoll->Remove(this);
    m_dormantSettingsPoll->Remove(this);
    std::lock_guard lock(m_mutex);
    ReleaseDevice();
}

bool PtyPort::Create(const std::string& name) {
    return TakeDevice(name, &PtyPort::OpenPseudoTerminal);
}

bool PtyPort::Attach(const std::string& name) {
    return TakeDevice(name, &PtyPort::OpenSerialDevice);
}

bool PtyPort::TakeDevice(const std::string& name, bool (PtyPort::*opener)(const std::filesystem::path&)) {
    if (!IsSafePortName(name))
        return false;
    std::lock_guard lock(m_mutex);
    if (HoldsDevice() || !(this->*opener)(m_directory / name))
        return false;
    m_settings = ReadLineSettings(DeviceFd()).value_or(LineSettings{});
    PaceAt(m_settings);
    return true;
}

bool PtyPort::OpenPseudoTerminal(const std::filesystem::path& link) {
    if (!MayPublishAt(link))
        return false;
    std::unique_ptr<PseudoTerminal> pty = PseudoTerminal::Open();
    if (!pty)
        return false;
    const int openCloseWatch = m_openClose->Add(pty->SlavePath(), [this] { OnWatchActivity(0); });
    if (openCloseWatch < 0)
        return false;
    if (!WatchDevice(pty->MasterFd()) || !PublishPortLink(link, pty->SlavePath())) {
        m_readiness->Remove(std::exchange(m_deviceWatch, 0));
        m_openClose->Remove(openCloseWatch);
        return false;
    }
    m_pty = std::move(pty);
    m_openCloseWatch = openCloseWatch;
    m_link = link;
    // Without its endpoint the port works as a bare pseudo-terminal: the library then leaves every call
    // to the kernel.
    m_lines = CPortLines::Open(CPortLines::EndpointOf(link), m_pty->SlavePath(), m_readiness, *this);
    HeldLinks::Instance().Add(link);
    return true;
}

bool PtyPort::OpenSerialDevice(const std::filesystem::path& link) {
    if (InspectPortLink(link) != PortLinkState::SerialDevice)
        return false;
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!IsSerialDevice(fd) || !WatchDevice(fd)) {
        close(fd);
        return false;
    }
    m_serialFd = fd;
    m_opened = true;
    return true;
}

void PtyPort::PaceAt(const LineSettings& settings) {
    m_toApplication.SetRate(settings.baudRate, settings.BitsPerCharacter());
    m_fromApplication.SetRate(settings.baudRate, settings.BitsPerCharacter());
}

bool PtyPort::Delete() {
    std::lock_guard lock(m_mutex);
    if (!HoldsDevice())
        return false;
    ReleaseDevice();
    return true;
}

bool PtyPort::WatchDevice(int fd) {
    m_deviceWatch =
        m_readiness->Add(fd, kDeviceEvents, [this](std::uint32_t events) { OnWatchActivity(events); });
    return m_deviceWatch != 0;
}

void PtyPort::ReleaseDevice() {
    if (m_openCloseWatch >= 0)
        m_openClose->Remove(m_openCloseWatch);
    m_openCloseWatch = -1;
    m_readiness->Remove(std::exchange(m_deviceWatch, 0));
    m_lines.reset();
    if (m_pty) {
        // Only our own link goes: someone may have put another in its place.
        if (SameTarget(m_link, m_pty->SlavePath()))
            unlink(m_link.c_str());
        HeldLinks::Instance().Remove(m_link);
        m_pty.reset();
    }
    if (m_serialFd >= 0)
        close(m_serialFd);
    m_serialFd = -1;
    StopProgramLookup();
    m_opened = m_dtr = m_rts = m_watchingSettings = m_breakOn = false;
    m_quietPolls = 0;
    m_staged.clear();
    m_held = HeldEvents{};
    m_deviceEmptied = false;
    m_waitingForRoom = false;
}

bool PtyPort::HoldsPort() {
    std::lock_guard lock(m_mutex);
    return HoldsDevice();
}

bool PtyPort::SetStrictBaudRate(bool on) {
    std::lock_guard lock(m_mutex);
    if (!HoldsDevice())
        return false;
    m_strict = on;
    return true;
}

// The engine asks every port on every pass, so both answers come from what the watch keeps up to date
// rather than from the device: a busy port would otherwise pay system calls for every idle one.
bool PtyPort::IsOpened() {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

int PtyPort::GetInCount() {
    std::lock_guard lock(m_mutex);
    if (!HoldsDevice())
        return 0;
    int waiting = 0;
    if (!m_deviceEmptied && ioctl(DeviceFd(), FIONREAD, &waiting) != 0)
        waiting = 0;
    return static_cast<int>(std::min<std::size_t>(INT_MAX, m_staged.size() + waiting));
}

int PtyPort::Read(unsigned char* buffer, int length) {
    Events events;
    int copied = 0;
    LinePacer::Clock::duration paceWait{};
    {
        std::lock_guard lock(m_mutex);
        if (!HoldsDevice() || length <= 0 || m_releasing > 0)
            return 0;
        // Bytes written after a settings change found here wait until the change has been raised, so
        // that the peer learns the new settings before them.
        // A device found empty is read again only after its next wake-up, which reads it at once.
        const bool pull = m_staged.size() < static_cast<std::size_t>(length) && !m_deviceEmptied;
        const std::size_t beforeChange = pull ? PullFromDevice(events) : m_staged.size();
        const auto now = LinePacer::Clock::now();
        const int allowed = m_strict ? m_fromApplication.Available(now) : length;
        const std::size_t beforeHeld = std::min(beforeChange, m_held.BytesUntilDue());
        copied = std::min({length, allowed, static_cast<int>(std::min<std::size_t>(beforeHeld, INT_MAX))});
        std::copy_n(m_staged.begin(), copied, buffer);
        m_staged.erase(m_staged.begin(), m_staged.begin() + copied);
        Events due;
        m_held.HandedOut(static_cast<std::size_t>(copied), due);
        if (!due.empty())
            ReleaseLater(std::move(due));
        if (m_strict) {
            m_fromApplication.Consume(copied);
            if (!m_staged.empty() && copied < length)
                paceWait = m_fromApplication.WaitForRoom(now);
        }
        if (!events.empty() && !m_staged.empty())
            events.push_back([id = m_id](PortDeviceEvents& e) { e.OnDeviceReady(id); });
    }
    if (paceWait.count() > 0)
        PaceAgainIn(paceWait);
    UpdateSettingsPoll();
    RaiseLater(std::move(events));
    return copied;
}

int PtyPort::Write(const unsigned char* data, int length) {
    LinePacer::Clock::duration paceWait{};
    int written = 0;
    Events events;
    {
        std::lock_guard lock(m_mutex);
        if (!HoldsDevice() || !m_opened || length <= 0)
            return 0;
        // Settings that just asked for input processing may not have been reported yet; under EXTPROC
        // these bytes would pass unprocessed. The kernel reports every change under EXTPROC as a packet,
        // which the device's watch reads while the stage has room: in the wake-up that has just taken
        // every report the settings are known, and only a write at another time looks at them itself.
        // A port that looks at the settings itself looks again before the first bytes after a silence, when
        // its ticker has slowed, so that they go at the rate the application set meanwhile.
        const bool reportsTaken =
            m_staged.size() + kFullRead <= kStageLimit && m_readiness->ReportsTakenWithin(kReportsCurrentFor);
        if (m_pty && (m_watchingSettings ? m_quietPolls >= kPollsBeforeQuiet : !reportsTaken))
            FollowSettings(events);
        const auto now = LinePacer::Clock::now();
        const int allowed = m_strict ? std::min(length, m_toApplication.Available(now)) : length;
        if (allowed > 0) {
            ssize_t n;
            do {
                n = write(DeviceFd(), data, allowed);
            } while (n < 0 && errno == EINTR);
            written = n > 0 ? static_cast<int>(n) : 0;
            if (written > 0)
                m_quietPolls = 0;
        }
        if (m_strict)
            m_toApplication.Consume(written);
        if (written < length) {
            if (written < allowed)
                WatchWritability(true);
            else
                paceWait = m_toApplication.WaitForRoom(now);
        }
    }
    if (paceWait.count() > 0)
        PaceAgainIn(paceWait);
    UpdateSettingsPoll();
    RaiseLater(std::move(events));
    return written;
}

int PtyPort::DiscardInput() {
    std::lock_guard lock(m_mutex);
    if (!HoldsDevice())
        return 0;
    int waiting = 0;
    if (ioctl(DeviceFd(), FIONREAD, &waiting) != 0)
        waiting = 0;
    const std::size_t dropped = m_staged.size() + static_cast<std::size_t>(std::max(waiting, 0));
    m_staged.clear();
    // What waited for the dropped bytes waits no more.
    Events released;
    m_held.ReleaseAll(released);
    if (!released.empty())
        ReleaseLater(std::move(released));
    // The kernel keeps more than it counts: what the application wrote also waits in buffers on the way
    // to the device's input, which only a flush reaches. Settings changes are not in them: a pseudo-
    // terminal keeps those apart, for the next read.
    tcflush(DeviceFd(), TCIFLUSH);
    m_deviceEmptied = false;
    return static_cast<int>(std::min<std::size_t>(dropped, INT_MAX));
}

std::size_t PtyPort::PullFromDevice(Events& out, bool untilEmpty) {
    const bool packets = m_pty != nullptr;
    const std::size_t eventsBefore = out.size();
    std::size_t beforeChange = SIZE_MAX;
    unsigned char chunk[kStageLimit + 1];
    // Until empty, the stage takes what the device holds, which the kernel bounds.
    while (untilEmpty || m_staged.size() + kFullRead <= kStageLimit) {
        // Settings the kernel does not report are taken before the bytes written after them.
        if (packets && m_opened && m_watchingSettings)
            FollowSettings(out);
        if (beforeChange == SIZE_MAX && out.size() > eventsBefore)
            beforeChange = m_staged.size();
        const std::size_t room =
            (untilEmpty ? kStageLimit : kStageLimit - m_staged.size()) + (packets ? 1 : 0);
        ssize_t n = read(DeviceFd(), chunk, room);
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: nothing more; EIO: the application closed and everything it wrote has been read.
        // Either way the device holds nothing until its next wake-up.
        if (n <= 0) {
            m_deviceEmptied = n == 0 || errno == EAGAIN || errno == EIO;
            break;
        }
        m_deviceEmptied = false;
        m_quietPolls = 0;
        const unsigned char* data = chunk;
        if (packets) {
            if (chunk[0] != TIOCPKT_DATA) {
                HandleControlPacket(chunk[0], out);
                continue;
            }
            ++data;
        }
        const std::size_t count = static_cast<std::size_t>(chunk + n - data);
        m_staged.insert(m_staged.end(), data, data + count);
        // The read took everything that had reached the device; what reaches it later wakes the watch
        // again, so another read now would cost a system call to find nothing. Only a read that finds the
        // device empty first waits for bytes the kernel is still passing on to it.
        if (count < kKernelReadBuffer && !untilEmpty) {
            m_deviceEmptied = true;
            break;
        }
    }
    return std::min(beforeChange, m_staged.size());
}

void PtyPort::HandleControlPacket(unsigned char status, Events& out) {
    // Flush and stop/start packets need nothing from us: what the application discards is its own input,
    // and the kernel itself holds its output after an XOFF. Settings changes come under EXTPROC, and a
    // change of XON/XOFF also without it.
    if ((status & (TIOCPKT_IOCTL | TIOCPKT_DOSTOP | TIOCPKT_NOSTOP)) && m_opened)
        FollowSettings(out);
}

bool PtyPort::FollowSettings(Events& out) {
    const int master = m_pty->MasterFd();
    std::optional<LineSettings> now = ReadLineSettings(master);
    if (!now)
        return false;
    const bool extproc = !now->inputProcessing;
    if (now->extproc != extproc && SetExtproc(master, extproc))
        now->extproc = extproc;
    m_watchingSettings = !now->extproc;
    TakeSettings(*now, out);
    return true;
}

void PtyPort::TakeSettings(const LineSettings& now, Events& out) {
    const int id = m_id;
    // B0 is a request to hang up, not a rate: it drops DTR as on a real port, and the rate stays.
    const bool hangUp = now.baudRate == 0;
    if (!hangUp && now == m_settings) {
        SetLineOutputs(m_opened, m_opened, out);
        return;
    }
    m_quietPolls = 0;
    if (!hangUp && now.baudRate != m_settings.baudRate)
        out.push_back([id, baud = now.baudRate](PortDeviceEvents& e) { e.OnBaudRate(id, baud); });
    if (!now.SameFraming(m_settings))
        out.push_back(
            [id, now](PortDeviceEvents& e) { e.OnLineControl(id, now.stopBits, now.parity, now.dataBits); });
    if (!now.SameFlow(m_settings))
        out.push_back([id, now](PortDeviceEvents& e) { e.OnFlowControl(id, now.Flow()); });
    const int keptRate = m_settings.baudRate;
    m_settings = now;
    if (hangUp)
        m_settings.baudRate = keptRate;
    PaceAt(m_settings);
    SetLineOutputs(m_opened && !hangUp, m_opened, out);
}

void PtyPort::SetLineOutputs(bool dtr, bool rts, Events& out) {
    const int id = m_id;
    if (m_lines) {
        dtr = dtr && m_lines->DtrWanted();
        rts = rts && m_lines->RtsWanted();
    }
    if (dtr != m_dtr)
        out.push_back([id, dtr](PortDeviceEvents& e) { e.OnDTR(id, dtr); });
    if (rts != m_rts)
        out.push_back([id, rts](PortDeviceEvents& e) { e.OnRTS(id, rts); });
    m_dtr = dtr;
    m_rts = rts;
}

void PtyPort::UpdateOpenState(Events& out) {
    if (!m_pty)
        return;
    const bool held = m_pty->IsHeldByApplication();
    if (held == m_opened)
        return;
    const int id = m_id;
    m_opened = held;
    if (held) {
        m_quietPolls = 0;
        m_programLookup = ProgramLookup::Start(m_pty->SlaveNode(), this, [this, id] {
            // An answer posted just before a close or a delete belongs to an application that has gone.
            {
                std::lock_guard lock(m_mutex);
                if (!m_programLookup || !m_programLookup->IsDone())
                    return;
            }
            Raise({[id](PortDeviceEvents& e) { e.OnProgramFound(id); }});
        });
        out.push_back([id](PortDeviceEvents& e) { e.OnOpenClose(id, true); });
        if (!FollowSettings(out))
            TakeSettings(m_settings, out);
        return;
    }
    m_watchingSettings = false;
    StopProgramLookup();
    m_pty->ResetForNextApplication();
    WatchWritability(false);
    // What the application asked before it let go comes before what its going changes.
    m_held.ReleaseAll(out);
    SetLineOutputs(false, false, out);
    SetBreak(false, out);
    if (m_lines)
        m_lines->ResetForNextApplication();
    out.push_back([id](PortDeviceEvents& e) { e.OnOpenClose(id, false); });
}

void PtyPort::WatchWritability(bool on) {
    if (on == m_waitingForRoom || !HoldsDevice())
        return;
    m_waitingForRoom = on;
    m_readiness->Change(m_deviceWatch, kDeviceEvents | (on ? EPOLLOUT : 0u));
}

void PtyPort::OnWatchActivity(std::uint32_t ready) {
    Events events;
    bool hasWork = false;
    bool releasing = false;
    {
        std::lock_guard lock(m_mutex);
        if (HoldsDevice()) {
            if ((ready & EPOLLOUT) && m_waitingForRoom) {
                WatchWritability(false);
                hasWork = true;
            }
            if (ready & EPOLLIN) {
                const std::size_t before = m_staged.size();
                PullFromDevice(events);
                hasWork = hasWork || m_staged.size() > before;
            }
        }
        // The system adds the hang-up to every report once the application has let go, so bytes reported
        // without it from an application known to hold the port say that it still does.
        if (ready == 0 || (ready & EPOLLHUP) || !m_opened)
            UpdateOpenState(events);
        releasing = m_releasing > 0;
    }
    if (hasWork)
        events.push_back([id = m_id](PortDeviceEvents& e) { e.OnDeviceReady(id); });
    UpdateSettingsPoll();
    RaiseInOrder(std::move(events), releasing);
}

PtyPort::SettingsPoll PtyPort::WantedSettingsPoll() const {
    if (!m_pty || !m_opened || !m_watchingSettings)
        return SettingsPoll::None;
    if (m_quietPolls < kPollsBeforeQuiet)
        return SettingsPoll::Often;
    return m_quietPolls < kPollsBeforeDormant ? SettingsPoll::Seldom : SettingsPoll::Dormant;
}

void PtyPort::OnSettingsPoll() {
    Events events;
    SettingsPoll wanted;
    {
        std::lock_guard lock(m_mutex);
        if (WantedSettingsPoll() != SettingsPoll::None) {
            m_quietPolls = std::min(m_quietPolls + 1, kPollsBeforeDormant);
            FollowSettings(events);
        }
        wanted = WantedSettingsPoll();
    }
    SubscribeSettingsPoll(wanted);
    Raise(events);
}

void PtyPort::UpdateSettingsPoll() {
    SettingsPoll wanted;
    {
        std::lock_guard lock(m_mutex);
        wanted = WantedSettingsPoll();
    }
    SubscribeSettingsPoll(wanted);
}

void PtyPort::SubscribeSettingsPoll(SettingsPoll wanted) {
    // Every read and write of a busy port asks; the tickers are looked at only for a change.
    if (std::exchange(m_subscribedPoll, wanted) == wanted)
        return;
    for (const auto& [ticker, on] :
         {std::pair{m_settingsPoll.get(), wanted == SettingsPoll::Often},
          std::pair{m_quietSettingsPoll.get(), wanted == SettingsPoll::Seldom},
          std::pair{m_dormantSettingsPoll.get(), wanted == SettingsPoll::Dormant}}) {
        if (on == ticker->Has(this))
            continue;
        if (on)
            ticker->Add(this, [this] { OnSettingsPoll(); });
        else
            ticker->Remove(this);
    }
}

void PtyPort::Raise(const Events& events) {
    for (const auto& raise : events)
        raise(m_events);
}

void PtyPort::RaiseLater(Events&& events) {
    // Events found inside a data operation wait until the caller has returned to the event loop.
    if (events.empty())
        return;
    QMetaObject::invokeMethod(
        this, [this, events = std::move(events)] { Raise(events); }, Qt::QueuedConnection);
}

void PtyPort::PaceAgainIn(LinePacer::Clock::duration wait) {
    const int ms = std::max<int>(1, std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    if (!m_pacingTimer.isActive() || m_pacingTimer.remainingTime() > ms)
        m_pacingTimer.start(ms);
}

// A pseudo-terminal has no modem input lines to present, and a linked serial device's inputs are driven by
// what is attached to it: there is nothing to set. The engine keeps the levels for display.
bool PtyPort::SetDSR(bool) {
    return true;
}
bool PtyPort::SetCTS(bool) {
    return true;
}
bool PtyPort::SetDCD(bool) {
    return true;
}
bool PtyPort::SetRING(bool) {
    return true;
}

LineSettings PtyPort::EffectiveSettings() const {
    LineSettings settings = m_settings;
    if (m_lines && m_lines->Format()) {
        settings.dataBits = m_lines->Format()->dataBits;
        settings.parity = m_lines->Format()->parity;
    }
    return settings;
}

LineSettings PtyPort::CurrentSettings() const {
    std::lock_guard lock(m_mutex);
    // A linked serial device is configured by whoever uses it: always ask the device.
    if (m_serialFd >= 0)
        return ReadLineSettings(m_serialFd).value_or(m_settings);
    return EffectiveSettings();
}

bool PtyPort::SetLineInputs(int lines) {
    std::lock_guard lock(m_mutex);
    if (m_lines)
        m_lines->SetInputs(lines);
    return true;
}

bool PtyPort::HasApplicationFormat() {
    std::lock_guard lock(m_mutex);
    return m_lines && m_lines->Format();
}

void PtyPort::OnLineRequest(CLineControlEndpoint::ClientId client, const tolvex_line_message& request) {
    Events events;
    bool releasing = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_lines)
            return;
        // A break and a line format take effect behind every byte the application wrote before asking,
        // as on a physical port, where they wait for the output to drain: those bytes are staged first.
        const bool behindWritten = request.op == TOLVEX_LINE_BREAK || request.op == TOLVEX_LINE_SET_FORMAT;
        if (behindWritten && HoldsDevice()) {
            const std::size_t before = m_staged.size();
            PullFromDevice(events, true);
            if (m_staged.size() > before)
                events.push_back([id = m_id](PortDeviceEvents& e) { e.OnDeviceReady(id); });
        }
        Events answered;
        m_answerEvents = &answered;
        m_lines->Handle(client, request, *this);
        m_answerEvents = nullptr;
        KeepInOrder(std::move(answered), behindWritten, events);
        releasing = m_releasing > 0;
    }
    UpdateSettingsPoll();
    RaiseInOrder(std::move(events), releasing);
}

void PtyPort::KeepInOrder(Events&& events, bool behindStaged, Events& out) {
    const std::size_t bytesBefore = behindStaged ? m_staged.size() : 0;
    if (events.empty())
        return;
    if (m_held.Empty() && bytesBefore == 0) {
        out.insert(out.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
        return;
    }
    m_held.Hold(bytesBefore, std::move(events));
}

void PtyPort::ReleaseLater(Events&& due) {
    ++m_releasing;
    QMetaObject::invokeMethod(
        this,
        [this, due = std::move(due)] {
            Raise(due);
            {
                std::lock_guard lock(m_mutex);
                --m_releasing;
            }
            // Reads handed out nothing while the events were on their way.
            Raise({[id = m_id](PortDeviceEvents& e) { e.OnDeviceReady(id); }});
        },
        Qt::QueuedConnection);
}

void PtyPort::RaiseInOrder(Events&& events, bool releasing) {
    if (releasing)
        RaiseLater(std::move(events));
    else
        Raise(events);
}

void PtyPort::OnLineClientGone(CLineControlEndpoint::ClientId client) {
    std::lock_guard lock(m_mutex);
    if (m_lines)
        m_lines->ClientGone(client);
}

void PtyPort::TakeApplicationFormat(const ApplicationFormat& format) {
    // The stop bits and RTS/CTS flow the kernel keeps itself; taking them here as well spares the
    // converter a second report when the settings are next looked at.
    m_settings.stopBits = format.stopBits;
    m_settings.rtsCtsFlow = format.rtsCtsFlow;
    m_quietPolls = 0;
    const LineSettings now = EffectiveSettings();
    PaceAt(now);
    const int id = m_id;
    m_answerEvents->push_back(
        [id, now](PortDeviceEvents& e) { e.OnLineControl(id, now.stopBits, now.parity, now.dataBits); });
    m_answerEvents->push_back([id, now](PortDeviceEvents& e) { e.OnFlowControl(id, now.Flow()); });
}

void PtyPort::TakeApplicationOutputs() {
    SetLineOutputs(m_opened, m_opened, *m_answerEvents);
}

int PtyPort::OutputLines() {
    return (m_dtr ? TIOCM_DTR : 0) | (m_rts ? TIOCM_RTS : 0);
}

void PtyPort::TakeBreak(int durationMs) {
    SetBreak(durationMs != 0 && m_opened, *m_answerEvents);
    if (m_breakOn && durationMs > 0)
        m_breakTimer.start(durationMs);
}

void PtyPort::SetBreak(bool on, Events& out) {
    if (on == m_breakOn)
        return;
    m_breakOn = on;
    out.push_back([id = m_id, on](PortDeviceEvents& e) { e.OnBreak(id, on); });
}

void PtyPort::OnBreakTimer() {
    Events events;
    bool releasing = false;
    {
        std::lock_guard lock(m_mutex);
        Events off;
        SetBreak(false, off);
        KeepInOrder(std::move(off), false, events);
        releasing = m_releasing > 0;
    }
    RaiseInOrder(std::move(events), releasing);
}

int PtyPort::GetBaudRate() {
    return CurrentSettings().baudRate;
}

int PtyPort::GetDataBits() {
    return CurrentSettings().dataBits;
}

serial::Parity PtyPort::GetParity() {
    return CurrentSettings().parity;
}

serial::StopBits PtyPort::GetStopBits() {
    return CurrentSettings().stopBits;
}

serial::FlowControl PtyPort::GetFlowControl() {
    return CurrentSettings().Flow();
}

int PtyPort::ModemLines() const {
    int lines = 0;
    if (ioctl(m_serialFd, TIOCMGET, &lines) != 0)
        return 0;
    return lines;
}

bool PtyPort::GetRTS() {
    std::lock_guard lock(m_mutex);
    if (m_serialFd >= 0)
        return (ModemLines() & TIOCM_RTS) != 0;
    return m_rts;
}

bool PtyPort::GetDTR() {
    std::lock_guard lock(m_mutex);
    if (m_serialFd >= 0)
        return (ModemLines() & TIOCM_DTR) != 0;
    return m_dtr;
}

HoldingProgram PtyPort::HoldingNow() {
    std::shared_ptr<ProgramLookup> lookup;
    {
        std::lock_guard lock(m_mutex);
        if (!m_opened)
            return {};
        lookup = m_programLookup;
    }
    return lookup ? lookup->Wait() : HoldingProgram{};
}

void PtyPort::StopProgramLookup() {
    if (m_programLookup)
        m_programLookup->Cancel();
    m_programLookup.reset();
}

bool PtyPort::IsProgramKnown() {
    std::lock_guard lock(m_mutex);
    return !m_programLookup || m_programLookup->IsDone();
}

std::string PtyPort::GetProgramName() {
    return HoldingNow().name;
}

int PtyPort::GetProgramId() {
    return static_cast<int>(HoldingNow().pid);
}
