// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CTelnetOptionPolicy.h"
#include "CTelnetParser.h"
#include "TelnetProtocol.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

// The client side of Telnet COM port control for one port, without any I/O of its own: it takes the bytes
// the peer sent and returns what happened in order (answers for the peer, entries for the data log, the
// peer's modem lines, data nobody holds the port for) and the serial data waiting for the application.
// The caller tells it what it cannot know (whether an application takes the bytes, whether the link has
// room for answers) and does the writing. Lives as long as its port; the answered options carry over from
// one connection to the next, and so does the parse state while bytes of the old connection still wait
// for the application.
class CTelComEngine : private CTelnetParser::Handler {
public:
    // Commands of BuildComPortCommand.
    static constexpr int SET_BAUDRATE = telnet::COM_SET_BAUDRATE;
    static constexpr int SET_DATASIZE = telnet::COM_SET_DATASIZE;
    static constexpr int SET_PARITY = telnet::COM_SET_PARITY;
    static constexpr int SET_STOPSIZE = telnet::COM_SET_STOPSIZE;
    static constexpr int SET_CONTROL = telnet::COM_SET_CONTROL;

    // What the caller knows of the port and its link as it hands bytes over.
    struct Conditions {
        // An application holds the port and the bytes can reach it; else serial data is dropped and the
        // receive flow never holds.
        bool delivering = false;
        // The application's receive flow control holds: only an IAC that opens a command is taken.
        bool held = false;
        // Bytes of answers the link takes now. Once they are used up, a request that may need an answer
        // waits unread with the bytes behind it, or, with nobody to deliver to, is read and let go
        // unanswered (a request cut from what follows it would turn the rest of the stream into garbage).
        std::size_t answerRoomBytes = SIZE_MAX;
        // Of the serial data the previous call stopped at, how many bytes the application took; 0 on a
        // first call.
        std::size_t dataTakenBytes = 0;
        // The port's data log is on; without it no entries and no dropped data are reported.
        bool tracing = false;
        // The bytes come from the connection that is up now. Bytes a gone connection left behind are read
        // for their serial data only: nothing of theirs is answered, and their negotiation changes nothing
        // of the new connection's options.
        bool fromCurrentConnection = true;
    };

    // Bytes for the peer.
    struct SendToPeer {
        std::vector<unsigned char> bytes;
    };
    // An entry for the port's data log: a stamped one is written as a log text, the other as it is.
    struct LogEntry {
        std::string text;
        bool stamped = false;
    };
    // Serial data nobody holds the port for.
    struct DroppedData {
        std::vector<unsigned char> bytes;
    };
    // The peer's modem lines as its NOTIFY-MODEMSTATE gives them (bits telnet::MODEMSTATE_*).
    struct PeerModemState {
        unsigned char state = 0;
    };
    using Event = std::variant<SendToPeer, LogEntry, DroppedData, PeerModemState>;

    struct Output {
        // Bytes of the input read (0..its size).
        std::size_t consumed = 0;
        // What happened, in the order of the input.
        std::vector<Event> events;
        // Serial data for the application where reading stopped: the input right after the consumed bytes
        // up to the next command, with escaped 0xFF bytes made single, valid until the next Receive on this
        // thread. The caller writes it and offers the rest of the input again with the count the
        // application took. Empty when nothing waits.
        std::span<const unsigned char> data;
    };

    Output Receive(std::span<const unsigned char> input, const Conditions& conditions);
    // A new connection: a command the old peer left unfinished is not completed by the new peer's bytes.
    void ForgetUnfinishedCommand();

    // A new connection, before any of its bytes: its options all start off. Returns the client's opening
    // of it, the offer of COM port control (RFC 2217 has the client offer it; an access server that waits
    // for the offer sends no modem lines without it). From now on the engine notes whether the peer
    // negotiates at all.
    Output OnLinkUp(bool tracing);
    // Link-ups so far; tells one connection from the next.
    unsigned LinkUps() const { return m_linkUps; }
    // The peer sent a negotiation or subnegotiation since the link last came up.
    bool PeerNegotiated() const { return m_peerNegotiated; }

private:
    int OnDataBytes(const unsigned char* data, int length) override;
    bool OnNegotiation(unsigned char verb, unsigned char option) override;
    bool OnSubnegotiation(const unsigned char* body, int length) override;

    // For a request that may need an answer while the link has no room for one, or that a gone connection
    // sent: false, the request waits to be offered again; true, it is read and let go unanswered. Empty
    // while it can be answered.
    std::optional<bool> TakenWithoutAnswer() const;
    void HandleComPortNotice(int command, const unsigned char* value, int valueLength);
    // COM port control was agreed: asks for the notifications the application needs.
    void AskForNotifications();
    void SendVerb(unsigned char verb, int option);
    void Send(std::vector<unsigned char> bytes);
    void Log(std::string text, bool stamped);

    CTelnetParser m_parser;
    CTelnetOptionPolicy m_policy;
    // Of the current call.
    Conditions m_conditions;
    Output m_output;
    unsigned m_linkUps = 0;
    bool m_peerNegotiated = false;
};
