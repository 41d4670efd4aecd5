// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortLines.h"
#include "CReadinessSet.h"
#include "CSharedTicker.h"
#include "HeldEvents.h"
#include "LinePacer.h"
#include "LineSettings.h"
#include "OpenCloseWatch.h"
#include "PortDevice.h"
#include "ProgramLookup.h"
#include "PseudoTerminal.h"

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

// The device of a virtual port on a pseudo-terminal pair (Create), or of a physical serial device the user
// linked into the port directory (Attach). Applications open the link `<port directory>/<name>`.
//
// The device sits in the thread's shared CReadinessSet, and opens and closes come from the program's shared
// OpenCloseWatch: operations on a job thread then only add and remove watches, never notifiers, and an
// idle port costs nothing. Events are raised on the object's own thread.
//
// The application's settings stay with the port from one open to the next, as on a physical port, and the
// kernel's line discipline applies them (canonical lines, CR/NL translation, XON/XOFF). The kernel reports
// settings changes in packet mode only under EXTPROC, which also switches that processing off; so EXTPROC
// is on only while the application's settings ask for no input processing, and otherwise the port looks
// at the settings itself: before each read of the application's bytes and at a short interval while the
// port is open, longer ones once its application has been quiet for a while (and before the first bytes
// written to the application after such a silence).
//
// What the kernel cannot hold for a pseudo-terminal (the application's data bits and parity, its DTR and
// RTS, the modem inputs it reads, BREAK) an application sets through the serial preload library, which
// the port serves on its line-control endpoint beside the link.
class PtyPort final : public QObject,
                      public PortDevice,
                      private CLineControlEndpoint::Handler,
                      private CPortLines::Port {
public:
    PtyPort(int portId, PortDeviceEvents& events, std::filesystem::path portDirectory);
    ~PtyPort() override;

    bool Create(const std::string& name) override;
    bool Attach(const std::string& name) override;
    bool Delete() override;
    bool HoldsPort() override;
    bool SetStrictBaudRate(bool on) override;
    bool IsOpened() override;
    int GetInCount() override;
    int Read(unsigned char* buffer, int length) override;
    int Write(const unsigned char* data, int length) override;
    int DiscardInput() override;
    bool SetDSR(bool on) override;
    bool SetCTS(bool on) override;
    bool SetDCD(bool on) override;
    bool SetRING(bool on) override;
    bool SetLineInputs(int lines) override;
    bool HasApplicationFormat() override;
    int GetBaudRate() override;
    int GetDataBits() override;
    serial::Parity GetParity() override;
    serial::StopBits GetStopBits() override;
    serial::FlowControl GetFlowControl() override;
    bool GetRTS() override;
    bool GetDTR() override;
    std::string GetProgramName() override;
    int GetProgramId() override;
    bool IsProgramKnown() override;

private:
    // The program holding the port now, looked up once per open; waits for the lookup if need be.
    HoldingProgram HoldingNow();
    // Called with m_mutex held.
    void StopProgramLookup();

    using Events = std::vector<std::function<void(PortDeviceEvents&)>>;

    // Called with m_mutex held.
    bool HoldsDevice() const { return m_pty || m_serialFd >= 0; }
    int DeviceFd() const { return m_pty ? m_pty->MasterFd() : m_serialFd; }
    enum class SettingsPoll { None, Often, Seldom, Dormant };
    SettingsPoll WantedSettingsPoll() const;
    // Create and Attach: the device is opened by `opener` from the link's path, then paced at its settings.
    bool TakeDevice(const std::string& name, bool (PtyPort::*opener)(const std::filesystem::path&));
    // Called with m_mutex held; false leaves nothing held.
    bool OpenPseudoTerminal(const std::filesystem::path& link);
    bool OpenSerialDevice(const std::filesystem::path& link);
    void PaceAt(const LineSettings& settings);
    bool WatchDevice(int fd);
    void ReleaseDevice();
    // Stages what the application wrote and reports what changed meanwhile; returns how many of the
    // staged bytes were written before the first change reported. `untilEmpty` reads on past the stage's
    // limit until the device is found empty, so that every byte written before now is staged.
    std::size_t PullFromDevice(Events& out, bool untilEmpty = false);
    void HandleControlPacket(unsigned char status, Events& out);
    void UpdateOpenState(Events& out);
    bool FollowSettings(Events& out);
    void TakeSettings(const LineSettings& now, Events& out);
    void SetLineOutputs(bool dtr, bool rts, Events& out);
    void WatchWritability(bool on);
    int ModemLines() const;

    // The settings with the application's own data bits and parity when it set them.
    LineSettings EffectiveSettings() const;
    // CPortLines::Port, called while m_lines answers a request; events go to m_answerEvents.
    void TakeApplicationFormat(const ApplicationFormat& format) override;
    void TakeApplicationOutputs() override;
    void TakeBreak(int durationMs) override;
    int OutputLines() override;
    void SetBreak(bool on, Events& out);

    // Takes m_mutex itself.
    LineSettings CurrentSettings() const;

    // CLineControlEndpoint::Handler: object thread.
    void OnLineRequest(CLineControlEndpoint::ClientId client, const tolvex_line_message& request) override;
    void OnLineClientGone(CLineControlEndpoint::ClientId client) override;
    void OnBreakTimer();
    // Events of line requests go out behind those still held; `behindStaged` also holds them behind the
    // bytes staged now. Called with m_mutex held; what may go at once is added to `out`.
    void KeepInOrder(Events&& events, bool behindStaged, Events& out);
    // Raises held events that came due in a read once the read's bytes are on their way; reads hand out
    // nothing meanwhile.
    void ReleaseLater(Events&& due);
    // Raises `events` at once, or behind held events already on their way.
    void RaiseInOrder(Events&& events, bool releasing);

    // Object thread, m_mutex not held.
    // `events`: what the device reported (epoll flags), 0 after an open or close.
    void OnWatchActivity(std::uint32_t events);
    void Raise(const Events& events);
    void RaiseLater(Events&& events);
    void PaceAgainIn(LinePacer::Clock::duration wait);
    void OnSettingsPoll();
    void UpdateSettingsPoll();
    void SubscribeSettingsPoll(SettingsPoll wanted);

    const int m_id;
    PortDeviceEvents& m_events;
    const std::filesystem::path m_directory;
    const std::shared_ptr<CReadinessSet> m_readiness = CReadinessSet::ForThisThread();
    const std::shared_ptr<OpenCloseWatch> m_openClose = OpenCloseWatch::Shared();
    QTimer m_pacingTimer;
    QTimer m_breakTimer; // ends a timed break
    // Shared by every port of the thread: one timer for all ports that look at their settings, one for
    // those whose application has been quiet, one for those whose application has been quiet for long.
    const std::shared_ptr<CSharedTicker> m_settingsPoll;
    const std::shared_ptr<CSharedTicker> m_quietSettingsPoll;
    const std::shared_ptr<CSharedTicker> m_dormantSettingsPoll;
    SettingsPoll m_subscribedPoll = SettingsPoll::None; // object thread only

    mutable std::mutex m_mutex;
    std::unique_ptr<PseudoTerminal> m_pty;
    std::unique_ptr<CPortLines> m_lines; // nullptr while the endpoint cannot be served
    Events* m_answerEvents = nullptr;    // while m_lines answers a request
    bool m_breakOn = false;
    HeldEvents m_held;        // line requests' events waiting for the bytes written before them
    unsigned m_releasing = 0; // groups of held events that came due and are on their way
    int m_openCloseWatch = -1;
    CReadinessSet::WatchId m_deviceWatch = 0;
    int m_serialFd = -1;
    std::filesystem::path m_link;
    bool m_opened = false;
    bool m_dtr = false;
    bool m_rts = false;
    LineSettings m_settings;
    bool m_watchingSettings = false; // the open application's settings are seen by looking, not told
    unsigned m_quietPolls = 0;       // settings polls since the application last moved bytes or settings
    bool m_strict = false;
    LinePacer m_toApplication;
    LinePacer m_fromApplication;
    std::vector<unsigned char> m_staged; // read from the device, not yet handed out by Read
    bool m_deviceEmptied = false;        // the last read left the device empty
    bool m_waitingForRoom = false;
    std::shared_ptr<ProgramLookup> m_programLookup; // of the current open; nullptr while closed
};
