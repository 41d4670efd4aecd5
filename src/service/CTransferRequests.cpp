// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTransferRequests.h"

#include "CCollectingNotifier.h"
#include "CControlServer.h"
#include "CVSPLog.h"
#include "ErrorText.h"
#include "TransferRequest.h"

#include <filesystem>

CTransferRequests::CTransferRequests(CControlServer& server, CPortTransfer& transfer, CVSPLog& programLog)
    : m_server(server), m_transfer(transfer), m_programLog(programLog) {
    // Registers the handler for transfer requests, whose payload carries the file's path.
    m_server.Handle(transfer_request::Request, CControlServer::Payload::Allowed,
                    [this](const ControlMessage& request) { OnRequest(request); });
}

void CTransferRequests::OnRequest(const ControlMessage& request) {
    const std::string& path = request.payload;
    const bool replace = (request.lParam & transfer_request::ReplaceFlag) != 0;
    // A request with an empty or relative path, or one holding a nul byte, gets no reply at all.
    if (path.empty() || !std::filesystem::path(path).is_absolute() || path.find('\0') != std::string::npos)
        return;
    // Only the three job codes below are run; any other code is dropped without a reply too.
    if (request.wParam != transfer_request::Backup && request.wParam != transfer_request::Restore &&
        request.wParam != transfer_request::Script)
        return;
    // The acceptance goes out first; when it cannot be sent, the job is not run and the error is
    // only logged.
    if (const int error = m_server.Reply(request, transfer_request::Accepted, 0, 0)) {
        m_programLog.WriteSystemText("%s", SystemErrorText(error).c_str());
        return;
    }
    m_programLog.WriteSystemText("Command line job %u: %s\r\n", request.wParam, path.c_str());
    auto notifier = std::make_shared<CCollectingNotifier>();
    // A copy, because the callback may run after this call has returned.
    const ControlMessage answerTo = request;
    // Called once with the outcome: logs the collected messages, then sends them joined and cut to
    // fit CControlServer::MaxPayload, with the outcome as the reply's first number.
    auto answer = [this, notifier, answerTo](CPortTransfer::Outcome outcome) {
        notifier->TellIn(m_programLog);
        const std::string payload =
            transfer_request::JoinMessages(notifier->Texts(), CControlServer::MaxPayload);
        if (const int error = m_server.Reply(answerTo, transfer_request::Request, outcome, 0, payload))
            m_programLog.WriteSystemText("%s", SystemErrorText(error).c_str());
    };
    // No one is asked here: the request's flag decides between replacing and keeping the listed
    // ports.
    const auto answerNow =
        replace ? CPortTransfer::ReplaceAnswer::Replace : CPortTransfer::ReplaceAnswer::Keep;
    switch (request.wParam) {
    case transfer_request::Backup:
        // A backup finishes at once, so its answer goes out before this returns.
        answer(m_transfer.Backup(path, *notifier));
        break;
    case transfer_request::Restore:
        m_transfer.Restore(path, answerNow, *notifier, answer);
        break;
    case transfer_request::Script:
        m_transfer.ImportScript(path, answerNow, *notifier, answer);
        break;
    }
}
