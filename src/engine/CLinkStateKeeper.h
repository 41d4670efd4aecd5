// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLinkState.h"
#include "CVSPDataEx.h"

#include <vector>

class CEngineContext;

// The one writer of the ports' link states. The links report the state their sockets reached and the
// engine decides the rest; every change goes through the table of CLinkState, a change it does not list
// is refused with one line in the program's log, and a change redraws the port's row by itself.
class CLinkStateKeeper {
public:
    explicit CLinkStateKeeper(CEngineContext& context);
    CLinkStateKeeper(const CLinkStateKeeper&) = delete;
    CLinkStateKeeper& operator=(const CLinkStateKeeper&) = delete;

    // Entering AwaitingReconnect leaves the row showing what it shows (the failure, or the link down)
    // until the reconnect; every other change is shown.
    void Enter(CVSPDataEx& port, LinkState state);

    // What becomes of the row when a link is taken down: it shows it, or it is left as it is because the
    // port is being deleted.
    enum class Row { Shown, Going };
    // Gives the link up on purpose: the handshake's bytes go, the link closes and the port reads as not
    // connected.
    void TakeLinkDown(CVSPDataEx& port, CVSPDataEx::LinksToClose links = CVSPDataEx::LinksToClose::Selected,
                      Row row = Row::Shown);

    // Draws the port's row, or while a hold is alive lets it wait for the hold's end.
    void Show(CVSPDataEx& port);

    // While one is alive the rows wait: a link taken down and opened again shows once, where it ended,
    // not as not connected in between, and a port changed in several steps shows only the last. The rows
    // are drawn when the last one goes.
    class Hold {
    public:
        explicit Hold(CLinkStateKeeper& keeper);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CLinkStateKeeper& m_keeper;
    };

private:
    void Change(CVSPDataEx& port, LinkState state, bool show);
    // Draws a row that waits now, or forgets it (its port is going).
    void Settle(CVSPDataEx& port, bool draw);
    void ShowWaiting();

    CEngineContext& m_context;
    int m_holds = 0;
    std::vector<int> m_waiting; // VspIds whose rows wait for the last hold
};
