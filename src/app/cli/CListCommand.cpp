// SPDX-License-Identifier: GPL-3.0-or-later
#include "CListCommand.h"

#include "CApiClient.h"
#include "CCommandTarget.h"
#include "CStorePorts.h"
#include "CTakenPortNames.h"
#include "CliNames.h"
#include "CliOutput.h"
#include "CliPortChange.h"
#include "CliPortTable.h"
#include "Paths.h"

#include <cstdio>

namespace {

// What list and status print of a reply: the document without the reply's own fields.
QJsonObject Document(QJsonObject reply, bool live) {
    // The reply is taken by value and trimmed, with live added. For example,
    // {"ok":true,"id":3,"ports":[…]} becomes {"ports":[…],"live":true}, so a reader can tell live
    // state from stored settings.
    reply.remove("ok");
    reply.remove("id");
    reply.insert("live", live);
    return reply;
}

} // namespace

bool CListCommand::Parse(CliArguments& arguments) {
    return cli_names::ReadJsonOnly(arguments, m_json);
}

int CListCommand::Run() {
    CCommandTarget target;
    QJsonObject reply;
    // Reach(false) never takes a lock, so listing cannot hold off a Tolvex that is starting.
    const CCommandTarget::Found found = target.Reach(false);
    const bool live = found == CCommandTarget::Found::Instance;
    // Only a connected instance gives live state, through its status command; an instance without
    // api.sock is listed from the store, like no instance at all.
    if (live) {
        reply = target.Instance().Request(QJsonObject{{"command", "status"}});
    } else if (found != CCommandTarget::Found::Failed && target.OpenStore()) {
        CTakenPortNames names(target.Store(), tolvex_paths::RuntimeDirectory());
        // The store's List reply is passed to the same Report and printers as a status reply.
        reply = CStorePorts(target.Store(), names).List();
    } else {
        cli_output::Tell(target.Failure());
        return cli_output::Refused;
    }
    if (const int exitCode = cli_output::Report(reply); exitCode != cli_output::Done)
        return exitCode;
    if (m_json)
        cli_output::PrintJson(Document(reply, live));
    else
        cli_port_table::PrintList(reply.value("ports").toArray(), live);
    return cli_output::Done;
}

bool CStatusCommand::Parse(CliArguments& arguments) {
    while (const std::optional<std::string> word = arguments.Next()) {
        if (*word == "--json")
            m_json = arguments.NoValueFor(*word);
        else if (*word == "--check")
            m_check = arguments.NoValueFor(*word);
        else if (CliArguments::IsOption(*word))
            return arguments.Unknown(*word);
        else
            m_names.push_back(*word);
    }
    if (arguments.Failed())
        return false;
    // Each option may be given on its own, but `status --check --json` is a usage error.
    return !(m_check && m_json) || arguments.Fail("--check and --json do not go together");
}

int CStatusCommand::Check() {
    CCommandTarget target;
    // Anything other than a connected instance, whether a failure or a Tolvex without api.sock,
    // counts as every link down.
    if (target.Reach(false) != CCommandTarget::Found::Instance) {
        cli_output::Tell("No Tolvex is running: no port's link is up.");
        return cli_output::LinkDown;
    }
    QJsonObject request{{"command", "status"}};
    if (!m_names.empty())
        request.insert("names", cli_names::ToJson(m_names));
    const QJsonObject reply = target.Instance().Request(request);
    if (const int exitCode = cli_output::Report(reply); exitCode != cli_output::Done)
        return exitCode;
    // allUp starts true, so a reply with no ports gives exit code 0.
    bool allUp = true;
    for (const QJsonValue& port : reply.value("ports").toArray()) {
        const QString state = port.toObject().value("link").toObject().value("state").toString();
        // Bytes flow only on a connected link; an open UDP port shows as connected.
        allUp = allUp && state == QLatin1String("connected");
        // One "NAME STATE" line is printed per port, whatever the outcome, so a script sees which
        // link is down.
        std::printf("%s %s\n", port.toObject().value("name").toString().toStdString().c_str(),
                    state.toStdString().c_str());
    }
    std::fflush(stdout);
    return allUp ? cli_output::Done : cli_output::LinkDown;
}

int CStatusCommand::Run() {
    if (m_check)
        return Check();
    // Without --check, status needs a running Tolvex and goes through RunLive; the store is never
    // read.
    return RunLive("status", [this](CApiClient& instance) {
        QJsonObject request{{"command", "status"}};
        if (!m_names.empty())
            request.insert("names", cli_names::ToJson(m_names));
        const QJsonObject reply = instance.Request(request);
        if (const int exitCode = cli_output::Report(reply); exitCode != cli_output::Done)
            return exitCode;
        if (m_json)
            cli_output::PrintJson(Document(reply, true));
        else
            cli_port_table::PrintStatus(reply.value("ports").toArray());
        return cli_output::Done;
    });
}

bool CWatchCommand::Parse(CliArguments& arguments) {
    return cli_names::ReadJsonOnly(arguments, m_json);
}

int CWatchCommand::Run() {
    return RunLive("watch", [this](CApiClient& instance) {
        if (const int exitCode = cli_output::Report(instance.Request(QJsonObject{{"command", "watch"}}));
            exitCode != cli_output::Done)
            return exitCode;
        cli_output::Tell("Watching the running Tolvex; Ctrl+C ends.");
        // The loop ends when Read yields no event, which is reported as the running Tolvex having
        // ended, and exits 0.
        while (const std::optional<QJsonObject> event = instance.Read()) {
            if (m_json) {
                cli_output::PrintJson(*event, true);
            } else {
                std::printf("%s\n", cli_port_table::EventLine(*event).c_str());
                std::fflush(stdout);
            }
        }
        cli_output::Tell("The running Tolvex has ended.");
        return cli_output::Done;
    });
}
