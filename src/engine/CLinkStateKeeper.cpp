// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkStateKeeper.h"

#include "CEngineContext.h"

#include <algorithm>
#include <utility>

CLinkStateKeeper::CLinkStateKeeper(CEngineContext& context) : m_context(context) {}

void CLinkStateKeeper::Enter(CVSPDataEx& port, LinkState state) {
    Change(port, state, true);
}

void CLinkStateKeeper::TakeLinkDown(CVSPDataEx& port, CVSPDataEx::LinksToClose links, Row row) {
    port.CloseLinks(links);
    Change(port, LinkState::NotConnected, row == Row::Shown);
}

void CLinkStateKeeper::Change(CVSPDataEx& port, LinkState state, bool show) {
    // Awaiting the reconnect is not shown, nor is the link of a port that goes: what the row waits to
    // show is drawn (or forgotten) first. The table takes both changes from every state.
    const bool shown = show && state != LinkState::AwaitingReconnect;
    if (!shown)
        Settle(port, show);
    const LinkState from = port.SockState().State();
    if (!port.EnterSockState(state)) {
        m_context.ProgramLog().WriteSystemText("[LINK] %s: the link state %d -> %d is refused.\r\n",
                                               port.PortName.c_str(), static_cast<int>(from),
                                               static_cast<int>(state));
        return;
    }
    if (shown && port.SockState().State() != from)
        Show(port);
}

void CLinkStateKeeper::Show(CVSPDataEx& port) {
    if (m_holds == 0) {
        m_context.DrawRow(port);
        return;
    }
    if (std::find(m_waiting.begin(), m_waiting.end(), port.VspId) == m_waiting.end())
        m_waiting.push_back(port.VspId);
}

void CLinkStateKeeper::Settle(CVSPDataEx& port, bool draw) {
    const auto waiting = std::find(m_waiting.begin(), m_waiting.end(), port.VspId);
    if (waiting == m_waiting.end())
        return;
    m_waiting.erase(waiting);
    if (draw)
        m_context.DrawRow(port);
}

void CLinkStateKeeper::ShowWaiting() {
    // Ports deleted meanwhile are not found and have no row to draw.
    for (const int vspId : std::exchange(m_waiting, {}))
        if (CVSPDataEx* port = m_context.Find(vspId))
            m_context.DrawRow(*port);
}

CLinkStateKeeper::Hold::Hold(CLinkStateKeeper& keeper) : m_keeper(keeper) {
    ++m_keeper.m_holds;
}

CLinkStateKeeper::Hold::~Hold() {
    if (--m_keeper.m_holds == 0)
        m_keeper.ShowWaiting();
}
