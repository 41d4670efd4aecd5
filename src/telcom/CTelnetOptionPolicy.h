// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TelnetProtocol.h"

#include <iterator>
#include <optional>

// How the client answers the peer's option negotiation: one row per option it knows, and a refusal for
// every other option. It never opens a negotiation of its own. Some answers are given only once per port
// life: once an option was answered (either verb), a later WILL or DO of it gets no second agreement.
class CTelnetOptionPolicy {
public:
    // The verb to answer a WILL or DO of the option with; none when it is not answered. WONT and DONT are
    // never answered.
    std::optional<unsigned char> Answer(unsigned char verb, int option);

private:
    enum class Reply {
        None,      // not answered
        Agree,     // DO to WILL, WILL to DO
        AgreeOnce, // agreed unless the option was answered before
        Refuse,    // DONT to WILL, WONT to DO
    };
    struct Rule {
        int option;
        Reply toWill;
        Reply toDo;
    };
    // ECHO is the one asymmetric option: the peer may echo (agreed once), the client never does, and its
    // refusal also counts as the answer to a later WILL. The access server offers COM-PORT-OPTION; the
    // client takes it for granted without a word.
    static constexpr Rule Rules[] = {
        {telnet::OPTION_SUPPRESS_GO_AHEAD, Reply::AgreeOnce, Reply::AgreeOnce},
        {telnet::OPTION_ECHO, Reply::AgreeOnce, Reply::Refuse},
        {telnet::OPTION_TERMINAL_TYPE, Reply::Refuse, Reply::Agree},
        {telnet::OPTION_COM_PORT, Reply::None, Reply::None},
    };

    // Per row of Rules: the option was answered (or refused) before.
    bool m_answered[std::size(Rules)] = {};
};
