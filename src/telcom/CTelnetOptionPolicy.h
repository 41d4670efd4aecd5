// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TelnetProtocol.h"

#include <iterator>
#include <optional>

// How the client answers the peer's option negotiation: one row per option it knows, and a refusal for
// every other option. Some answers are given only once per port life: once an option was answered (either
// verb), a later WILL or DO of it gets no second agreement. The options a connection switches on (COM port
// control, binary) are followed per connection, each side on its own: a request for a side that is on
// already gets no answer, so that two parties never agree in a loop, and a refusal switches it off.
class CTelnetOptionPolicy {
public:
    // Which side of an option: what we do (the peer's DO asks for it), or what the peer does (its WILL).
    enum class Side { Ours, Peers };

    // The verb to answer a WILL or DO of the option with; none when it is not answered. WONT and DONT are
    // never answered.
    std::optional<unsigned char> Answer(unsigned char verb, int option);

    // We send WILL of an option followed per connection: the peer's DO is then its agreement, not a
    // request to answer.
    void Offer(int option);
    // A new connection: every option followed per connection starts off.
    void OnConnectionStarted();
    // The side of the option is on in this connection: asked for by one party and agreed by the other.
    bool IsOn(int option, Side side) const;

private:
    enum class Reply {
        Agree,         // DO to WILL, WILL to DO
        AgreeOnce,     // agreed unless the option was answered before
        AgreeWhileOff, // agreed unless this side is on (or offered) in this connection
        Refuse,        // DONT to WILL, WONT to DO
    };
    struct Rule {
        int option;
        Reply toWill;
        Reply toDo;
    };
    // ECHO is the one asymmetric option: the peer may echo (agreed once), the client never does, and its
    // refusal also counts as the answer to a later WILL. COM port control and binary transmission are
    // agreed both ways: an access server that waits for agreement sends no modem lines without it.
    static constexpr Rule Rules[] = {
        {telnet::OPTION_SUPPRESS_GO_AHEAD, Reply::AgreeOnce, Reply::AgreeOnce},
        {telnet::OPTION_ECHO, Reply::AgreeOnce, Reply::Refuse},
        {telnet::OPTION_TERMINAL_TYPE, Reply::Refuse, Reply::Agree},
        {telnet::OPTION_COM_PORT, Reply::AgreeWhileOff, Reply::AgreeWhileOff},
        {telnet::OPTION_BINARY, Reply::AgreeWhileOff, Reply::AgreeWhileOff},
    };
    enum class SideState { Off, Offered, On };

    static std::optional<std::size_t> RowOf(int option);

    // Per row of Rules: the option was answered (or refused) before.
    bool m_answered[std::size(Rules)] = {};
    // Per row of Rules and side, in this connection.
    SideState m_sides[std::size(Rules)][2] = {};
};
