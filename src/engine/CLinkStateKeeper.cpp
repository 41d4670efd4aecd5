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
    const LinkState from = port.SockState.State();
    if (from == state)
        return;
    if (!CLinkState::Allows(from, state)) {
        m_context.ProgramLog().WriteSystemText("[LINK] %s: the link state %d -> %d is refused.\r\n",
                                               port.PortName.c_str(), static_cast<int>(from),
                                               static_cast<int>(state));
        return;
    }
    // Awaiting the reconnect is not shown: what the row waits to show is drawn first.
    const bool shown = state != LinkState::AwaitingReconnect;
    if (!shown || !show)
        Settle(port, show);
    port.SockState.Enter(state);
    if (shown && show)
        Show(port);
}

void CLinkStateKeeper::Show(CVSPDataEx& port) {
    if (m_holds == 0) {
        m_context.UpdateRow(port);
        return;
    }
    if (std::find(m_waiting.begin(), m_waiting.end(), port.VspId) == m_waiting.end())
        m_waiting.push_back(port.VspId);
}

void CLinkStateKeeper::Settle(const CVSPDataEx& port, bool draw) {
    const auto waiting = std::find(m_waiting.begin(), m_waiting.end(), port.VspId);
    if (waiting == m_waiting.end())
        return;
    m_waiting.erase(waiting);
    if (draw)
        if (CVSPDataEx* record = m_context.Find(port.VspId))
            m_context.UpdateRow(*record);
}

void CLinkStateKeeper::ShowWaiting() {
    // Ports deleted meanwhile are not found and have no row to draw.
    for (const int vspId : std::exchange(m_waiting, {}))
        if (CVSPDataEx* port = m_context.Find(vspId))
            m_context.UpdateRow(*port);
}

CLinkStateKeeper::Hold::Hold(CLinkStateKeeper& keeper) : m_keeper(keeper) {
    ++m_keeper.m_holds;
}

CLinkStateKeeper::Hold::~Hold() {
    if (--m_keeper.m_holds == 0)
        m_keeper.ShowWaiting();
}
