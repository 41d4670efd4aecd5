// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CDataTrace.h"
#include "CPortLink.h"
#include "CTelnetOptionPolicy.h"
#include "CTelnetParser.h"
#include "TelnetProtocol.h"

#include <cstddef>
#include <cstdint>
#include <optional>

class CVSPDataBasic;
class CVSPLog;
class CVsportax1;

// The client side of Telnet COM port control for one port: takes what the peer sends apart with its
// parser, answers the peer's option negotiation as its policy says, presents the peer's modem lines to the
// virtual port, and sends the serial settings the application chose. Lives as long as its port; the answered
// options carry over from one connection to the next, and so does the parse state while bytes of the old
// connection still wait for the application.
class CTelComEngine : public CTelnetReceiver, private CTelnetParser::Handler {
public:
    // Commands of SendComPortCommand.
    static constexpr int SET_BAUDRATE = telnet::COM_SET_BAUDRATE;
    static constexpr int SET_DATASIZE = telnet::COM_SET_DATASIZE;
    static constexpr int SET_PARITY = telnet::COM_SET_PARITY;
    static constexpr int SET_STOPSIZE = telnet::COM_SET_STOPSIZE;
    static constexpr int SET_CONTROL = telnet::COM_SET_CONTROL;
    // While this much waits in the port's outbound queue, a peer's request that may need an answer waits
    // unread, and the bytes behind it too: a peer that asks without reading fills its own send window, not
    // our memory (while no application holds the port, whose bytes are dropped, it goes unanswered). Above
    // what the application's bytes alone ever fill the queue with, so a busy application never holds the
    // peer's negotiation back.
    static constexpr std::size_t AnswerQueueLimitBytes = 65536;

    CTelComEngine(CVSPDataBasic& port, CPortLink& plainLink, CPortLink& tlsLink, CVSPLog& portLog);
    CTelComEngine(const CTelComEngine&) = delete;
    CTelComEngine& operator=(const CTelComEngine&) = delete;

    // The port's virtual port, once it exists; nullptr while there is none (data is then dropped).
    void SetControl(CVsportax1* control);

    // Takes bytes from the network; returns how many were consumed (0..length). It stops early when the
    // application's DTR/RTS receive flow control holds or the virtual port takes no more; the caller keeps
    // the rest and offers it again.
    int ProcessReceived(const unsigned char* data, int length) override;
    // A new connection of the plain link: what waits in the outbound queue was meant for the one that is
    // gone (answers and serial data alike) and is dropped, and a command the old peer left unfinished is
    // not completed by the new peer's bytes.
    void OnConnectionStarted() override;

    // Sends one COM-PORT-OPTION subnegotiation: SET_BAUDRATE carries value32, the others value8. Other
    // commands send nothing.
    void SendComPortCommand(int command, uint32_t value32, uint8_t value8);

    // The link came up: from now on the engine notes whether the peer negotiates at all.
    void OnLinkUp();
    // Link-ups so far; tells one connection from the next.
    unsigned LinkUps() const { return m_linkUps; }
    // The peer sent a negotiation or subnegotiation since the link last came up.
    bool PeerNegotiated() const { return m_peerNegotiated; }

    // Sends bytes as they are over the port's link (TLS when the port uses it); on a plain link they wait
    // in the port's outbound queue behind serial data still queued there or while the link refuses bytes,
    // and are dropped while it has no connection.
    void SendRaw(const unsigned char* data, int length);

private:
    // CTelnetParser::Handler: serial data is delivered, or traced as dropped when nobody has the port open.
    int OnDataBytes(const unsigned char* data, int length) override;
    bool OnNegotiation(unsigned char verb, unsigned char option) override;
    bool OnSubnegotiation(const unsigned char* body, int length) override;

    // True while an application has the port open and the bytes can reach it.
    bool Delivering() const;
    // For a peer's request that may need an answer, while the link has no room for one: false, the request
    // waits to be offered again; true, it is read and let go unanswered. Empty while it can be answered.
    std::optional<bool> TakenWithoutAnswer() const;
    void HandleComPortNotice(int command, const unsigned char* value, int valueLength);
    void ApplyModemState(unsigned char state);
    void SendVerb(unsigned char verb, int option);

    CVsportax1* m_control = nullptr;
    CPortLink& m_plainLink;
    CPortLink& m_tlsLink;
    CTelnetParser m_parser;
    CTelnetOptionPolicy m_policy;
    CVSPDataBasic& m_port;
    CDataTrace m_trace;
    unsigned m_linkUps = 0;
    bool m_peerNegotiated = false;
};
