// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CApiEndpoint.h"
#include "CControlServer.h"
#include "CCreationRequests.h"
#include "CLinkStateReporter.h"
#include "CPortEngine.h"
#include "CPortTransfer.h"
#include "CSharedCreationBlock.h"
#include "CTakenPortNames.h"
#include "CTransferRequests.h"

#include <QTimer>

#include <functional>

class CStartSequence;
class CUserNotifier;

// What every form of the program runs, with or without a window: the port engine on pseudo-terminal ports
// and around it the names taken in the port directory, the creation block and control socket other
// programs use, the bulk jobs, the API socket, and the console lines of every port and link change.
class CProgramCore {
public:
    // How often an exit asked for while a job runs looks again whether the job has ended.
    static constexpr int ExitRetryMs = 100;

    // `notifier` tells the user what the engine and the services have to say.
    CProgramCore(CStartSequence& start, CUserNotifier& notifier);

    CPortEngine& Engine() { return m_engine; }

    CControlServer& Control() { return m_control; }
    CPortTransfer& Transfer() { return m_transfer; }
    const CTakenPortNames& TakenNames() const { return m_takenNames; }
    const CApiServer& ApiServer() const { return m_api.Server(); }
    CApiEndpoint& Api() { return m_api; }

    // Runs the program's exit procedure once no job runs: at once, or when a later look finds the job
    // ended (the exit deletes every port, which a job must not find gone under it).
    void ExitWhenNoJobRuns(std::function<void()> exit);

private:
    CPortEngine m_engine;
    CTakenPortNames m_takenNames;
    // Made before the control socket: a program that finds the socket finds the block.
    CSharedCreationBlock m_creationBlock;
    CControlServer m_control;
    CCreationRequests m_creationRequests;
    CPortTransfer m_transfer;
    CTransferRequests m_transferRequests;
    CApiEndpoint m_api;
    CLinkStateReporter m_linkReporter;
    QTimer m_exitRetry;
    std::function<void()> m_pendingExit;
};
