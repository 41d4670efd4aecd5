// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CApiEndpoint.h"
#include "CControlServer.h"
#include "CCreationRequests.h"
#include "CLinkStateReporter.h"
#include "CPortTransfer.h"
#include "CSharedCreationBlock.h"
#include "CTakenPortNames.h"
#include "CTransferRequests.h"

class CPortEngine;
class CStartSequence;
class CUserNotifier;

// What every form of the program serves around its port engine, with or without a window: the names taken
// in the port directory, the creation block and control socket other programs use, the bulk jobs, the API
// socket, and the console lines of every port and link change.
class CProgramCore {
public:
    CProgramCore(CStartSequence& start, CPortEngine& engine, CUserNotifier& notifier);

    CControlServer& Control() { return m_control; }
    CPortTransfer& Transfer() { return m_transfer; }
    const CTakenPortNames& TakenNames() const { return m_takenNames; }

private:
    CTakenPortNames m_takenNames;
    // Made before the control socket: a program that finds the socket finds the block.
    CSharedCreationBlock m_creationBlock;
    CControlServer m_control;
    CCreationRequests m_creationRequests;
    CPortTransfer m_transfer;
    CTransferRequests m_transferRequests;
    CApiEndpoint m_api;
    CLinkStateReporter m_linkReporter;
};
