// SPDX-License-Identifier: GPL-3.0-or-later
#include "CApiEndpoint.h"

#include "CUserNotifier.h"
#include "ErrorText.h"
#include "PortSharing.h"

#include <QJsonObject>

#include <cstdlib>
#include <unistd.h>

namespace {

// The group bits let the admin group reach the socket; nobody else gets in.
constexpr mode_t AdminFolderMode = 0750;

// Claims the admin folder only when port sharing names an admin group; otherwise returns a default
// folder, which the constructor treats as unusable.
CRuntimeFolder ClaimAdminFolder() {
    const PortSharing& sharing = PortSharing::Configured();
    if (!sharing.HasAdminGroup())
        return {};
    return CRuntimeFolder::Claim(sharing.AdminFolder(), {AdminFolderMode}, sharing.AdminGroup());
}

// The admin group gets access to the socket only when its folder was claimed; otherwise the
// default Access is used.
CApiServer::Access AccessOf(const CRuntimeFolder& adminFolder) {
    if (!adminFolder.IsUsable())
        return {};
    return {PortSharing::Configured().AdminGroup()};
}

} // namespace

// The server listens in the admin folder when it was claimed, else in the runtime folder.
// m_server's initializer reads m_adminFolder, so that member must be built first. m_requests
// answers a client through the server's Send.
CApiEndpoint::CApiEndpoint(CPortEngine& engine, CPortTransfer& transfer, const CTakenPortNames& names,
                           const CRuntimeFolder& runtimeFolder, CVSPLog& programLog, CUserNotifier& notifier)
    : m_adminFolder(ClaimAdminFolder()),
      m_server(m_adminFolder.IsUsable() ? m_adminFolder.Path() : runtimeFolder.Path(),
               AccessOf(m_adminFolder)),
      m_requests(engine, transfer, names, programLog,
                 [this](CApiRequests::ClientId client, const QByteArray& line) {
                     return m_server.Send(client, line);
                 }) {
    // A failed claim is reported only when a group was configured; without one, using the runtime
    // folder is the normal case.
    if (PortSharing::Configured().HasAdminGroup() && !m_adminFolder.IsUsable())
        notifier.ShowError(UserMessage::AsItIs(m_adminFolder.Error()));
    if (!m_server.IsListening())
        notifier.ShowError(
            UserMessage::AsItIs(m_server.SocketPath().string() + ": " + SystemErrorText(m_server.Error())));
    m_server.OnLine(
        [this](CApiServer::ClientId client, const QByteArray& line) { m_requests.HandleLine(client, line); });
    m_server.OnClosed([this](CApiServer::ClientId client) { m_requests.ClientClosed(client); });
    // Starts out described as a program without a window; a windowed program calls
    // DescribeInstance(true) afterwards.
    DescribeInstance(false);
}

// The first match wins: a window, then a claimed admin folder ("gateway"), then NOTIFY_SOCKET in
// the environment ("user_unit"), else "headless". With the process id, this becomes the instance
// description that the request handler gives out.
void CApiEndpoint::DescribeInstance(bool window) {
    const char* runner = "headless";
    if (window)
        runner = "window";
    else if (m_adminFolder.IsUsable())
        runner = "gateway";
    else if (std::getenv("NOTIFY_SOCKET") != nullptr)
        runner = "user_unit";
    m_requests.SetInstance(QJsonObject{{"runner", runner}, {"pid", static_cast<qint64>(getpid())}});
}
