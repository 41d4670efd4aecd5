// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CDataTrace.h"
#include "CPortLink.h"
#include "CTelComEngine.h"
#include "CTrafficTap.h"

#include <cstddef>
#include <cstdint>
#include <span>

class CVSPDataBasic;
struct LinkSide;
struct PortRuntime;
class CVSPLog;
class PortDevice;

// Joins a port's Telnet COM port engine to the port: hands it the peer's bytes with what the port knows
// (whether an application takes them, whether the link has room for answers), writes the serial data to
// the virtual port, sends the answers and commands over the port's link, presents the peer's modem lines
// and keeps the counters and the data log.
class CTelComPort : public CTelnetStreamListener {
public:
    // While this much waits in the port's outbound queue, a peer's request that may need an answer waits
    // unread, and the bytes behind it too: a peer that asks without reading fills its own send window, not
    // our memory, also while no application holds the port. Above
    // what the application's bytes alone ever fill the queue with, so a busy application never holds the
    // peer's negotiation back.
    static constexpr std::size_t AnswerQueueLimitBytes = 65536;

    CTelComPort(const CVSPDataBasic& port, const PortRuntime& runtime, LinkSide& side, CPortLink& plainLink,
                CPortLink& tlsLink, CVSPLog& portLog, CTrafficTap& tap);
    CTelComPort(const CTelComPort&) = delete;
    CTelComPort& operator=(const CTelComPort&) = delete;

    // The port's device, once it exists; nullptr while there is none (data is then dropped).
    void SetDevice(PortDevice* device);

    // Takes bytes from the network; returns how many were consumed (0..length). It stops early when the
    // application's DTR/RTS receive flow control holds, the device takes no more or a request's
    // answer has no room; the caller keeps the rest and offers it again.
    int ProcessReceived(const unsigned char* data, int length);
    // A new connection of the plain link: what waits in the outbound queue was meant for the one that is
    // gone (answers and serial data alike) and is dropped; what the old peer sent and the application has
    // not taken yet still reaches it, but none of its requests is answered to the new peer and a command
    // it left unfinished is not completed by the new peer's bytes; the connection opens with the offer of
    // COM port control.
    void OnConnectionStarted() override;

    // Sends one COM-PORT-OPTION subnegotiation: SET_BAUDRATE carries value32, the others value8. Other
    // commands send nothing.
    void SendComPortCommand(int command, uint32_t value32, uint8_t value8);

    CTelComEngine& Engine() { return m_engine; }
    const CTelComEngine& Engine() const { return m_engine; }

    // The modem lines the far end reported last, 1 on and 0 off; off until it reports them.
    struct PeerModemLines {
        int32_t dsr = 0;
        int32_t cts = 0;
        int32_t dcd = 0;
    };
    const PeerModemLines& PeerLines() const { return m_peerLines; }

private:
    // Reads bytes that all come from one connection: the current one or the one that is gone.
    int ProcessFromOneConnection(const unsigned char* data, int length, bool fromCurrentConnection);
    // True while an application has the port open and the bytes can reach it.
    bool Delivering() const;
    // The answer bytes the link takes before a request must wait.
    std::size_t AnswerRoom() const;
    void Apply(const CTelComEngine::Event& event);
    // Writes serial data to the application; returns the count it took.
    std::size_t Deliver(std::span<const unsigned char> data);
    void ApplyModemState(unsigned char state);
    // Sends bytes as they are over the port's link (TLS when the port uses it); on a plain link they wait
    // in the port's outbound queue behind serial data still queued there or while the link refuses bytes,
    // and are dropped while it has no connection.
    void SendRaw(const unsigned char* data, std::size_t length);

    CTelComEngine m_engine;
    PortDevice* m_device = nullptr;
    CPortLink& m_plainLink;
    CPortLink& m_tlsLink;
    const CVSPDataBasic& m_port;
    const PortRuntime& m_runtime;
    LinkSide& m_side;
    CDataTrace m_trace;
    CTrafficTap& m_tap;
    PeerModemLines m_peerLines;
    // Bytes of a gone connection still at the head of the port's inbound queue.
    std::size_t m_goneConnectionBytes = 0;
};
