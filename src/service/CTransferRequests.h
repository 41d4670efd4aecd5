// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortTransfer.h"

class CControlServer;
class CVSPLog;
struct ControlMessage;

// Runs the bulk jobs the command line hands over on the control socket (TransferRequest.h) on the
// running engine, so that restored ports come up live, and answers with the outcome and the job's
// messages. The messages also go to the program log, never to the user of the running instance.
class CTransferRequests {
public:
    CTransferRequests(CControlServer& server, CPortTransfer& transfer, CVSPLog& programLog);

private:
    void OnRequest(const ControlMessage& request);

    CControlServer& m_server;
    CPortTransfer& m_transfer;
    CVSPLog& m_programLog;
};
