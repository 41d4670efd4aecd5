// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CApiRequests.h"
#include "CApiServer.h"
#include "CRuntimeFolder.h"

class CPortEngine;
class CPortTransfer;
class CTakenPortNames;
class CUserNotifier;
class CVSPLog;

// The control socket of the running program and the requests it serves. It lies in the runtime folder,
// for the user alone; with an admin group configured (the gateway unit), in the admin folder instead,
// which only that group can reach (the start sequence claimed it). A socket that cannot be made is reported
// once and the program runs on.
class CApiEndpoint {
public:
    CApiEndpoint(CPortEngine& engine, CPortTransfer& transfer, const CTakenPortNames& names,
                 const CRuntimeFolder& runtimeFolder, const CRuntimeFolder& adminFolder, CVSPLog& programLog,
                 CUserNotifier& notifier);

    const CApiServer& Server() const { return m_server; }
    // Says over the socket whether this program has a window, so that a window started later attaches
    // only to one without.
    void DescribeInstance(bool window);

private:
    bool m_servesAdminGroup;
    CApiServer m_server;
    CApiRequests m_requests;
};
