// SPDX-License-Identifier: GPL-3.0-or-later
#include "CApiEndpoint.h"

#include "CUserNotifier.h"
#include "ErrorText.h"
#include "Paths.h"
#include "PortSharing.h"

#include <QJsonObject>

#include <cstdlib>
#include <unistd.h>

namespace {

// Without a usable admin folder the default Access is used. Otherwise it carries the admin group
// from the port-sharing configuration.
CApiServer::Access AccessOf(const CRuntimeFolder& adminFolder) {
    if (!adminFolder.IsUsable())
        return {};
    return {PortSharing::Configured().AdminGroup()};
}

} // namespace

// The server listens in the admin folder when it is usable, else in the runtime folder. The
// requests object reaches the server only through the four callbacks given here, which capture
// this.
CApiEndpoint::CApiEndpoint(CPortEngine& engine, CPortTransfer& transfer, const CTakenPortNames& names,
                           const CRuntimeFolder& runtimeFolder, const CRuntimeFolder& adminFolder,
                           CVSPLog& programLog, CUserNotifier& notifier)
    : m_servesAdminGroup(adminFolder.IsUsable()),
      m_server(adminFolder.IsUsable() ? adminFolder.Path() : runtimeFolder.Path(), AccessOf(adminFolder)),
      m_requests(engine, transfer, names, programLog,
                 {[this](CApiRequests::ClientId client, const QByteArray& line) {
                      return m_server.Send(client, line);
                  },
                  [this](CApiRequests::ClientId client) { m_server.CloseWhenSent(client); },
                  [this](CApiRequests::ClientId client) { return m_server.TakePassedFile(client); },
                  [this](CApiRequests::ClientId client) { return m_server.QueuedBytes(client); }},
                 ServiceFiles({runtimeFolder.Path(), adminFolder.Path(), tolvex_paths::ConfigDirectory(),
                               tolvex_paths::LogDirectory()})) {
    // A failed listen is shown to the user with the socket path and the system's error text, but
    // construction goes on.
    if (!m_server.IsListening())
        notifier.ShowError(
            UserMessage::AsItIs(m_server.SocketPath().string() + ": " + SystemErrorText(m_server.Error())));
    // Lines, closes and read ends from each client are passed on to m_requests by client id.
    m_server.OnLine(
        [this](CApiServer::ClientId client, const QByteArray& line) { m_requests.HandleLine(client, line); });
    m_server.OnClosed([this](CApiServer::ClientId client) { m_requests.ClientClosed(client); });
    m_server.OnReadEnded([this](CApiServer::ClientId client) { m_requests.ClientReadEnded(client); });
    // Described at first as an instance without a window.
    DescribeInstance(false);
}

// Takes the runner from the first case that holds: a window, the admin-group gateway, a
// NOTIFY_SOCKET in the environment (which a service manager sets for its units), or else headless.
void CApiEndpoint::DescribeInstance(bool window) {
    const char* runner = "headless";
    if (window)
        runner = "window";
    else if (m_servesAdminGroup)
        runner = "gateway";
    else if (std::getenv("NOTIFY_SOCKET") != nullptr)
        runner = "user_unit";
    m_requests.SetInstance(QJsonObject{{"runner", runner}, {"pid", static_cast<qint64>(getpid())}});
}
