// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTelnetOptionPolicy.h"

#include <utility>

// Finds the option's row in Rules by a linear search; an option that is not in the table gives
// none.
std::optional<std::size_t> CTelnetOptionPolicy::RowOf(int option) {
    for (std::size_t row = 0; row < std::size(Rules); ++row)
        if (Rules[row].option == option)
            return row;
    return std::nullopt;
}

std::optional<unsigned char> CTelnetOptionPolicy::Answer(unsigned char verb, int option) {
    const std::optional<std::size_t> row = RowOf(option);
    // DO and DONT are about our side, WILL and WONT about the peer's.
    const int side = static_cast<int>(verb == telnet::DO || verb == telnet::DONT ? Side::Ours : Side::Peers);
    // A refusal switches the side off for a known option and is never answered; a refusal for an
    // unknown option changes nothing.
    if (verb == telnet::WONT || verb == telnet::DONT) {
        if (row)
            m_sides[*row][side] = SideState::Off;
        return std::nullopt;
    }
    if (verb != telnet::WILL && verb != telnet::DO)
        return std::nullopt;
    const bool will = verb == telnet::WILL;
    const unsigned char agree = will ? telnet::DO : telnet::WILL;
    const unsigned char refuse = will ? telnet::DONT : telnet::WONT;
    // An option with no row is refused: DONT to a WILL, WONT to a DO.
    if (!row)
        return refuse;
    // m_answered is set for either verb and is not cleared by OnConnectionStarted. So an AgreeOnce
    // option that was agreed once is not agreed again, even on a later connection.
    const bool answeredBefore = m_answered[*row];
    m_answered[*row] = true;
    switch (will ? Rules[*row].toWill : Rules[*row].toDo) {
    case Reply::Agree:
        return agree;
    case Reply::AgreeOnce:
        return answeredBefore ? std::nullopt : std::optional<unsigned char>(agree);
    // After Offer(COM_PORT), our side is Offered, so the peer's DO turns it On without an answer.
    // A repeated DO finds it On and also gets none. A DO while it is Off gets WILL.
    case Reply::AgreeWhileOff: {
        // An offer of ours the peer now agrees to needs no answer; nor does a request for what is on.
        const SideState before = std::exchange(m_sides[*row][side], SideState::On);
        return before == SideState::Off ? std::optional<unsigned char>(agree) : std::nullopt;
    }
    case Reply::Refuse:
        return refuse;
    }
    return std::nullopt;
}

void CTelnetOptionPolicy::Offer(int option) {
    const std::optional<std::size_t> row = RowOf(option);
    // Only options whose DO is answered with AgreeWhileOff can be offered. A side that is already
    // On stays On.
    if (!row || Rules[*row].toDo != Reply::AgreeWhileOff)
        return;
    SideState& ours = m_sides[*row][static_cast<int>(Side::Ours)];
    if (ours == SideState::Off)
        ours = SideState::Offered;
}

void CTelnetOptionPolicy::OnConnectionStarted() {
    // Resets both sides of every row, but not m_answered.
    for (auto& sides : m_sides)
        sides[0] = sides[1] = SideState::Off;
}

bool CTelnetOptionPolicy::IsOn(int option, Side side) const {
    const std::optional<std::size_t> row = RowOf(option);
    // A side that was only offered is not yet on.
    return row && m_sides[*row][static_cast<int>(side)] == SideState::On;
}
