// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTelComPort.h"

#include "CVSPDataBasic.h"
#include "CVSPLog.h"
#include "ComPortCommand.h"
#include "LinkSide.h"
#include "PortDevice.h"
#include "PortRuntime.h"
#include "ReceiveFlow.h"

#include <algorithm>
#include <sys/ioctl.h>

namespace {

// One modem line of the peer's modem-state notification, in the order they are applied.
struct ModemLine {
    unsigned char bit;
    const char* name;
    int32_t CTelComPort::PeerModemLines::*field; // nullptr: the line is not kept
    bool (PortDevice::*set)(bool on);
    int applicationLine; // TIOCM_* bit
};

constexpr ModemLine ModemLines[] = {
    {telnet::MODEMSTATE_RING, "RING", nullptr, &PortDevice::SetRING, TIOCM_RNG},
    {telnet::MODEMSTATE_DSR, "DSR", &CTelComPort::PeerModemLines::dsr, &PortDevice::SetDSR, TIOCM_DSR},
    {telnet::MODEMSTATE_CTS, "CTS", &CTelComPort::PeerModemLines::cts, &PortDevice::SetCTS, TIOCM_CTS},
    {telnet::MODEMSTATE_DCD, "DCD", &CTelComPort::PeerModemLines::dcd, &PortDevice::SetDCD, TIOCM_CAR},
};

} // namespace

CTelComPort::CTelComPort(const CVSPDataBasic& port, const PortRuntime& runtime, LinkSide& side,
                         CPortLink& plainLink, CPortLink& tlsLink, CVSPLog& portLog, CTrafficTap& tap)
    : m_plainLink(plainLink), m_tlsLink(tlsLink), m_port(port), m_runtime(runtime), m_side(side),
      m_trace(portLog, port.LogData), m_tap(tap) {}

void CTelComPort::SetDevice(PortDevice* device) {
    m_device = device;
}

bool CTelComPort::Delivering() const {
    return m_runtime.vspState == VSP_OPENED && m_device != nullptr;
}

std::size_t CTelComPort::AnswerRoom() const {
    if (m_port.SSLUse)
        return m_tlsLink.IsWriteBlocked() ? 0 : SIZE_MAX;
    // Without a connection answers are dropped, so they never fill anything.
    if (m_runtime.sockState != VSP_SOCKET_CONNECTED)
        return SIZE_MAX;
    const std::size_t queued = m_side.portToNetQueue.TotalBytes();
    return queued >= AnswerQueueLimitBytes ? 0 : AnswerQueueLimitBytes - queued;
}

int CTelComPort::ProcessReceived(const unsigned char* data, int length) {
    if (data == nullptr || length <= 0)
        return 0;
    if (m_goneConnectionBytes == 0)
        return ProcessFromOneConnection(data, length, true);
    const int gone = static_cast<int>(std::min(m_goneConnectionBytes, static_cast<std::size_t>(length)));
    const int consumed = ProcessFromOneConnection(data, gone, false);
    m_goneConnectionBytes -= static_cast<std::size_t>(consumed);
    // Offered in pieces, the gone peer's bytes are one stream until their last one.
    if (consumed < gone || m_goneConnectionBytes > 0)
        return consumed;
    // The gone peer's last command, if it left one unfinished, ends with its bytes.
    m_engine.ForgetUnfinishedCommand();
    return consumed + ProcessFromOneConnection(data + gone, length - gone, true);
}

int CTelComPort::ProcessFromOneConnection(const unsigned char* data, int length, bool fromCurrentConnection) {
    if (length <= 0)
        return 0;
    CTelComEngine::Conditions conditions;
    conditions.fromCurrentConnection = fromCurrentConnection;
    conditions.delivering = Delivering();
    conditions.held = conditions.delivering && ReceiveFlowHeld(*m_device);
    std::span<const unsigned char> rest(data, static_cast<std::size_t>(length));
    // The engine stops at each run of serial data; offered again with what the application took, it reads
    // on, or stops there for good when the application took less than the run.
    bool lastWrite = false;
    for (;;) {
        conditions.answerRoomBytes = AnswerRoom();
        conditions.tracing = m_trace.On();
        const CTelComEngine::Output output = m_engine.Receive(rest, conditions);
        rest = rest.subspan(output.consumed);
        for (const CTelComEngine::Event& event : output.events)
            Apply(event);
        if (output.data.empty() || lastWrite)
            break;
        const std::size_t taken = Deliver(output.data);
        if (taken == 0)
            break;
        conditions.dataTakenBytes = taken;
        lastWrite = taken < output.data.size();
    }
    return length - static_cast<int>(rest.size());
}

std::size_t CTelComPort::Deliver(std::span<const unsigned char> data) {
    const int written = m_device->Write(data.data(), static_cast<int>(data.size()));
    const std::size_t taken = written > 0 ? static_cast<std::size_t>(written) : 0;
    m_tap.Bytes(TrafficDirection::ToApplication, data.data(), taken);
    // The data log keeps one dump per byte, as it reads when bytes arrive one at a time.
    if (m_trace.On())
        for (std::size_t i = 0; i < taken; ++i)
            m_trace.Dump(data.data() + i, 1, CVSPLog::TcpToVsp);
    m_side.counters.netReceived += taken;
    m_side.counters.portWritten += taken;
    return taken;
}

void CTelComPort::Apply(const CTelComEngine::Event& event) {
    if (const auto* send = std::get_if<CTelComEngine::SendToPeer>(&event)) {
        SendRaw(send->bytes.data(), send->bytes.size());
    } else if (const auto* entry = std::get_if<CTelComEngine::LogEntry>(&event)) {
        if (entry->stamped)
            m_trace.Text("%s", entry->text.c_str());
        else
            m_trace.Raw(entry->text.data(), entry->text.size());
    } else if (const auto* dropped = std::get_if<CTelComEngine::DroppedData>(&event)) {
        for (const unsigned char& byte : dropped->bytes)
            m_trace.Dropped(&byte, 1);
    } else {
        ApplyModemState(std::get<CTelComEngine::PeerModemState>(event).state);
    }
}

void CTelComPort::OnConnectionStarted() {
    m_side.portToNetQueue.Clear();
    // Bytes of the old connection still waiting for the application are read to their end first.
    m_goneConnectionBytes = m_side.netToPortQueue.TotalBytes();
    if (m_goneConnectionBytes == 0)
        m_engine.ForgetUnfinishedCommand();
    // The new peer hears the offer of COM port control first, before it may ask anything.
    for (const CTelComEngine::Event& event : m_engine.OnLinkUp(m_trace.On()).events)
        Apply(event);
}

void CTelComPort::ApplyModemState(unsigned char state) {
    // An application reading its lines through the preload library gets them in RFC 2217's own sense,
    // whatever converter the levels below are shown for.
    int applicationLines = 0;
    for (const ModemLine& line : ModemLines)
        if (state & line.bit)
            applicationLines |= line.applicationLine;
    if (m_device != nullptr)
        m_device->SetLineInputs(applicationLines);
    if (m_tap.Listened()) {
        QJsonObject lines;
        for (const ModemLine& line : ModemLines)
            lines.insert(QString::fromLatin1(line.name).toLower(), (state & line.bit) != 0);
        m_tap.LineEvent("modem_lines", lines);
    }
    for (const ModemLine& line : ModemLines) {
        // Our converters report a line that is on with its bit clear (the reverse of RFC 2217's sense).
        const int level = (state & line.bit) ? 0 : 1;
        if (line.field != nullptr)
            m_peerLines.*line.field = level;
        const char* levelText = level ? "TRUE" : "FALSE";
        if (m_device != nullptr && m_device->IsOpened()) {
            const int result = (m_device->*line.set)(level != 0) ? 1 : 0;
            m_trace.Text("[TELCOM] TCP -> VSP Set%s(%s) [%d]\r\n", line.name, levelText, result);
        } else {
            // This one closed-port line has never had the blank before its line end.
            const bool bare = line.field == nullptr && level;
            m_trace.Text("[TELCOM] TCP -> VSP Set%s(%s) : VSP IS CLOSED.%s\r\n", line.name, levelText,
                         bare ? "" : " ");
        }
    }
}

void CTelComPort::SendComPortCommand(int command, uint32_t value32, uint8_t value8) {
    const std::vector<unsigned char> bytes = BuildComPortCommand(command, value32, value8);
    SendRaw(bytes.data(), bytes.size());
}

// Over TLS the link takes nothing until its handshake is done, so commands before that are dropped.
void CTelComPort::SendRaw(const unsigned char* data, std::size_t length) {
    if (length == 0)
        return;
    if (m_port.SSLUse) {
        m_tlsLink.SendData(data, static_cast<int>(length));
        return;
    }
    // What a gone connection's peer asked is not answered to the next one.
    if (m_runtime.sockState != VSP_SOCKET_CONNECTED)
        return;
    // Sent at once, a command would overtake the serial data still waiting for the link, or be lost while
    // the link refuses bytes; behind that data it leaves in order.
    if (!m_side.portToNetQueue.IsEmpty() || m_plainLink.IsWriteBlocked()) {
        m_side.portToNetQueue.Append(data, length);
        return;
    }
    m_plainLink.SendData(data, static_cast<int>(length));
}
