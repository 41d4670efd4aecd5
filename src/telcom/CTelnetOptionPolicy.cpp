// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTelnetOptionPolicy.h"

std::optional<unsigned char> CTelnetOptionPolicy::Answer(unsigned char verb, int option) {
    if (verb != telnet::WILL && verb != telnet::DO)
        return std::nullopt;
    const bool will = verb == telnet::WILL;
    const unsigned char agree = will ? telnet::DO : telnet::WILL;
    const unsigned char refuse = will ? telnet::DONT : telnet::WONT;
    for (std::size_t row = 0; row < std::size(Rules); ++row) {
        if (Rules[row].option != option)
            continue;
        const bool answeredBefore = m_answered[row];
        m_answered[row] = true;
        switch (will ? Rules[row].toWill : Rules[row].toDo) {
        case Reply::Agree:
            return agree;
        case Reply::AgreeOnce:
            return answeredBefore ? std::nullopt : std::optional<unsigned char>(agree);
        case Reply::Refuse:
            return refuse;
        case Reply::None:
            return std::nullopt;
        }
    }
    return refuse;
}
