/*
 * Serves backup, restore and script import requests that come over the control server. A request
 * with a path that is empty, relative or holds a NUL byte, or with an unknown job, gets no reply
 * at all. An accepted one is first answered with Accepted, then runs through CPortTransfer with a
 * notifier that only collects what the job says. When the job ends, its messages go to the program
 * log and the console, and a second reply carries the outcome and the joined messages. Backup
 * answers before OnRequest returns; restore and import get the answer as a callback, which may run
 * later.
 */
#include "CTransferRequests.h"

#include "CControlServer.h"
#include "CUserNotifier.h"
#include "CVSPLog.h"
#include "ConsoleLine.h"
#include "ErrorText.h"
#include "TransferRequest.h"

#include <filesystem>

namespace {

// Keeps what a handed-over job says, for its answer; the question is answered by the request itself.
class CCollectingNotifier : public CUserNotifier {
public:
    void ShowError(const std::string& text) override { messages.push_back(text); }
    void ShowWarning(const std::string& text) override { messages.push_back(text); }
    void ShowNotice(const std::string& text) override { messages.push_back(text); }
    // Any question a job asks reads as No; the replace choice comes from the request's flag
    // instead.
    bool AskYesNo(const std::string&) override { return false; }
    void ShowProgressPanel(const std::string&, int) override {}
    void AdvanceProgress() override {}
    void HideProgressPanel() override {}
    void ShowMessageDialog(const std::string&) override {}
    void HideMessageDialog() override {}

    std::vector<std::string> messages;
};

} // namespace

CTransferRequests::CTransferRequests(CControlServer& server, CPortTransfer& transfer, CVSPLog& programLog)
    : m_server(server), m_transfer(transfer), m_programLog(programLog) {
    m_server.Handle(transfer_request::Request, CControlServer::Payload::Allowed,
                    [this](const ControlMessage& request) { OnRequest(request); });
}

void CTransferRequests::OnRequest(const ControlMessage& request) {
    const std::string& path = request.payload;
    const bool replace = (request.lParam & transfer_request::ReplaceFlag) != 0;
    if (path.empty() || !std::filesystem::path(path).is_absolute() || path.find('\0') != std::string::npos)
        return;
    if (request.wParam != transfer_request::Backup && request.wParam != transfer_request::Restore &&
        request.wParam != transfer_request::Script)
        return;
    // The job runs only if the Accepted reply went out; otherwise the error is logged and the
    // request dropped.
    if (const int error = m_server.Reply(request, transfer_request::Accepted, 0, 0)) {
        m_programLog.WriteSystemText("%s", SystemErrorText(error).c_str());
        return;
    }
    m_programLog.WriteSystemText("Command line job %u: %s\r\n", request.wParam, path.c_str());
    // Shared so that the notifier lives on inside the answer callback after OnRequest returns.
    auto notifier = std::make_shared<CCollectingNotifier>();
    // A copy is kept, because a callback run later cannot rely on the caller's request still
    // existing.
    const ControlMessage answerTo = request;
    auto answer = [this, notifier, answerTo](CPortTransfer::Outcome outcome) {
        // The instance's own journal keeps what its jobs said, as it keeps what its window says.
        for (const std::string& message : notifier->messages) {
            m_programLog.WriteSystemText("%s\r\n", message.c_str());
            TellOnConsole(message);
        }
        // The messages are joined within the server's payload limit.
        const std::string payload =
            transfer_request::JoinMessages(notifier->messages, CControlServer::MaxPayload);
        if (const int error = m_server.Reply(answerTo, transfer_request::Request, outcome, 0, payload))
            m_programLog.WriteSystemText("%s", SystemErrorText(error).c_str());
    };
    // The request's replace flag answers in advance the question restore and import would ask.
    const auto answerNow =
        replace ? CPortTransfer::ReplaceAnswer::Replace : CPortTransfer::ReplaceAnswer::Keep;
    switch (request.wParam) {
    case transfer_request::Backup:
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
