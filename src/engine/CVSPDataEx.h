// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CDataTrace.h"
#include "CLinkedPort.h"
#include "CTrafficTap.h"
#include "CVSPDataBasic.h"
#include "CVSPLog.h"
#include "PortRuntime.h"
#include "PortStatus.h"

#include <memory>
#include <utility>

class PortDevice;
class CPortLink;
class PlainPortLink;
class TlsPortLink;
class CTelComPort;
class CLinkEventSink;
class CLinkReadiness;

// A port at run time: its configuration and runtime values together with the objects that make it work,
// its device, its plain and TLS links, its Telnet COM port engine and its own log files. It owns what its
// links write (Side()) and is the port they see, and what the port is doing (Runtime()), which the engine
// alone changes: its commands, the serial event router and the link supervision.
class CVSPDataEx final : public CVSPDataBasic, public CLinkedPort {
public:
    explicit CVSPDataEx(CVSPLog& programLog);
    ~CVSPDataEx() override;

    int32_t PortId() const override { return VspId; }
    const PortSettings& Settings() const override { return CVSPDataBasic::Settings(); }
    // The queues, counters and what the links learnt of the current connection.
    LinkSide& Side() override { return m_linkSide; }
    const LinkSide& Side() const { return m_linkSide; }
    bool TakesNetworkBytes() const override;

    const PortRuntime& Runtime() const { return m_runtime; }
    // Whether an application holds the port, or the user stopped it (a VspStateCode).
    int32_t VspState() const { return m_runtime.vspState; }
    const CLinkState& SockState() const { return m_runtime.sockState; }
    // The partner of the port's bypass pair; nullptr outside a joined pair.
    const CVSPDataEx* BypassPeer() const { return m_runtime.bypassPeer; }
    CVSPDataEx* BypassPeer() { return m_runtime.bypassPeer; }
    void SetVspState(int32_t state) { m_runtime.vspState = state; }
    // Takes the link state change when CLinkState allows it.
    bool EnterSockState(LinkState state) { return m_runtime.sockState.Enter(state); }
    void SetBypassPeer(CVSPDataEx* partner) { m_runtime.bypassPeer = partner; }

    CVSPLog& PortLog() { return m_portLog; }
    // The port's data log, written only while LogData is 1.
    CDataTrace& Trace() { return m_trace; }
    CVSPLog& ProgramLog() { return m_programLog; }
    // Where a monitor hears the port's bytes and line events.
    CTrafficTap& Tap() { return m_tap; }

    // The port's device; nullptr while it was not made or making it failed.
    PortDevice* Device() const { return m_device.get(); }
    bool HasDevice() const { return m_device != nullptr; }
    void SetDevice(std::unique_ptr<PortDevice> device);

    PlainPortLink& PlainSocket() { return *m_plainSocket; }
    TlsPortLink& SslSocket() { return *m_sslSocket; }
    CTelComPort& TelCom() { return *m_telCom; }
    // The link the port's settings select: TLS when SSLUse is 1, else plain.
    CPortLink& Link();
    CPortLink& PlainLink();
    CPortLink& TlsLink();
    // Where both links report (CPortLink::SetMessageSinks).
    void SetMessageSinks(CLinkEventSink* events, CLinkReadiness* readiness);

    // What the device reports; a port without one reads as closed and holding no port.
    bool IsOpened() const;
    bool HoldsPort() const;

    // The link may start unless the port follows its application (Sync) and none has it open. A port whose
    // device could not be made stays inert.
    bool LinkMayStart() const;
    // Logs the attempt and opens the link the settings select.
    void StartLink();
    // Either link is looking its peer up (the port shows it as connecting, with no connect under way).
    bool IsLookingUpPeer() const;
    // Which links a take-down closes: the one the settings select, or both where the settings may have
    // changed since the running link was opened.
    enum class LinksToClose { Selected, Both };
    // Called as a link is given up: bytes the application wrote while a TLS handshake ran waited for that
    // connection alone, so when it ends unfinished they go, as bytes written while the link is down do.
    void DropHandshakeBytes();
    // Closes the links on purpose, the handshake's bytes with them; the link state is the engine's to set.
    void CloseLinks(LinksToClose links);
    // Opens the data and system logs the settings ask for, named after the port.
    void OpenConfiguredLogs();

    // The levels the application set its RTS and DTR lines to, 1 on and 0 off.
    struct ApplicationLines {
        int32_t rts = 1;
        int32_t dtr = 0;
    };
    const ApplicationLines& AppLines() const { return m_applicationLines; }
    void SetAppLine(int32_t ApplicationLines::*line, int32_t level) { m_applicationLines.*line = level; }

    // Whether the message dialog waits for the end of a connection the user no longer wants.
    bool CloseNoticeShown() const { return m_closeNoticeShown; }
    void SetCloseNoticeShown(bool shown) { m_closeNoticeShown = shown; }

    // What the port shows of itself, as its row was last drawn; every surface that tells the port's state
    // reads it.
    const PortStatus& ShownStatus() const { return m_shownStatus; }
    void SetShownStatus(PortStatus status) { m_shownStatus = std::move(status); }

private:
    CVSPLog& m_programLog;
    // Declared first so that it outlives the members that keep a reference to it; its files are closed
    // before anything else is destroyed.
    CVSPLog m_portLog;
    CDataTrace m_trace{m_portLog, LogData};
    CTrafficTap m_tap;
    LinkSide m_linkSide;
    PortRuntime m_runtime;
    std::unique_ptr<PortDevice> m_device;
    std::unique_ptr<PlainPortLink> m_plainSocket;
    std::unique_ptr<TlsPortLink> m_sslSocket;
    std::unique_ptr<CTelComPort> m_telCom;
    ApplicationLines m_applicationLines;
    bool m_closeNoticeShown = false;
    PortStatus m_shownStatus;
};
