// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortsFileCommands.h"

#include "ApplyPlan.h"
#include "CApiClient.h"
#include "CCommandTarget.h"
#include "CStorePorts.h"
#include "CTakenPortNames.h"
#include "CliOutput.h"
#include "ErrorText.h"
#include "LookupsNow.h"
#include "Paths.h"
#include "PeerLookup.h"
#include "PortJson.h"
#include "PortNameRules.h"
#include "PortRules.h"
#include "ScriptFile.h"

#include <QJsonArray>
#include <QSaveFile>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

using PortRequest = std::function<QJsonObject(const QJsonObject& request)>;

// The ports of the running Tolvex ("status": with the application that holds each), else of the store.
// `request` is set to where changes go; nullopt when neither can be reached (told).
std::optional<QJsonArray> CurrentPorts(CCommandTarget& target, bool changes, PortRequest& request,
                                       std::unique_ptr<CTakenPortNames>& names,
                                       std::unique_ptr<CStorePorts>& store) {
    // The reply to list from, filled either from the running Tolvex's "status" or from the store's
    // List. Both have the same {"ok", "ports"} shape, so one Report check below serves both.
    QJsonObject reply;
    // `changes` tells Reach whether the caller means to change ports. export passes false and
    // apply passes !m_dryRun, so a dry run only reads.
    const CCommandTarget::Found found = target.Reach(changes);
    if (found == CCommandTarget::Found::Instance) {
        // Captures `target` by reference, so `request` is only usable while the caller's target
        // lives. Both Run methods keep target on their own stack for as long as they call it.
        request = [&target](const QJsonObject& asked) { return target.Instance().Request(asked); };
        reply = target.Instance().Request(QJsonObject{{"command", "status"}});
    } else if (found == CCommandTarget::Found::Store ||
               (found == CCommandTarget::Found::NoInstance && target.OpenStore())) {
        // `names` is owned by the caller and made before `store`, because CStorePorts keeps a
        // reference to it (m_names). It has to outlive the store.
        names = std::make_unique<CTakenPortNames>(target.Store(), tolvex_paths::RuntimeDirectory());
        store = std::make_unique<CStorePorts>(target.Store(), *names);
        // Captures the caller's unique_ptr by reference. It turns the api.sock request shapes that
        // Requests builds into CStorePorts calls, so apply sends the same objects whichever target
        // it reached.
        request = [&store](const QJsonObject& asked) {
            const QString command = asked.value("command").toString();
            QStringList listed;
            // The "names" array, flattened for delete and bypass. With fewer than two names,
            // listed.value(1) is an empty string, not an out-of-range access.
            for (const QJsonValue& name : asked.value("names").toArray())
                listed << name.toString();
            if (command == QLatin1String("add"))
                return store->Add(asked.value("port").toObject());
            if (command == QLatin1String("set"))
                return store->Set(asked.value("name").toString(), asked.value("port").toObject());
            if (command == QLatin1String("delete"))
                return store->Delete(listed);
            if (command == QLatin1String("bypass"))
                return store->Bypass(listed.value(0), listed.value(1));
            // Any other command, which from Requests can only be "bypass_clear", clears the named
            // port's pair.
            return store->BypassClear(asked.value("name").toString());
        };
        reply = store->List();
    } else {
        // Only the instance-without-api case has its own text; every other failure to reach a
        // target uses the text the target gives.
        cli_output::Tell(found == CCommandTarget::Found::InstanceWithoutApi
                             ? "The running Tolvex has no api.sock: end it and start this version."
                             : target.Failure());
        return std::nullopt;
    }
    // A refused listing has already been reported, so the command stops before any plan or export
    // is made.
    if (cli_output::Report(reply) != cli_output::Done)
        return std::nullopt;
    return reply.value("ports").toArray();
}

bool WriteFile(const std::string& path, const std::string& text) {
    // QSaveFile writes to a temporary file and replaces `path` only on commit. A failed or short
    // write therefore leaves any earlier file at `path` as it was.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        cli_output::Tell("Cannot write " + path + ": " + file.errorString().toStdString());
        return false;
    }
    return true;
}

// The script's ports, or nullopt with the reason told.
std::optional<StagedPorts> ReadScript(const std::string& path) {
    // The plan compares hosts as written; those it adds or changes are looked up before anything is done.
    script_file::ReadResult read = script_file::Read(path);
    // Staged scripts go ahead with their warnings shown. Only Refused falls out of the switch, to
    // print every message the reader gave.
    switch (read.status) {
    case script_file::ReadResult::Staged:
        for (const UserMessage& warning : read.warnings)
            cli_output::Tell(EnglishText(warning));
        return std::move(read.ports);
    case script_file::ReadResult::OpenFailed:
        cli_output::Tell("Cannot read " + path + ": " + SystemErrorText(read.error));
        return std::nullopt;
    case script_file::ReadResult::NoSections:
        cli_output::Tell(path + " has no port section ([COM...]).");
        return std::nullopt;
    case script_file::ReadResult::Refused:
        break;
    }
    for (const UserMessage& message : read.messages)
        cli_output::Tell(EnglishText(message));
    return std::nullopt;
}

// The ports the plan deletes that an application holds, as "COM5 (pid 1234, minicom)".
QStringList HeldDeletions(const apply_plan::Plan& plan, const QJsonArray& current) {
    QStringList held;
    // Only ports whose "application" object is non-empty can block a deletion. For example,
    // {"name":"COM5","application":{"pid":1234,"program":"minicom"}} with a Deleted step for COM5
    // yields "COM5 (pid 1234, minicom)".
    for (const QJsonValue& value : current) {
        const QJsonObject port = value.toObject();
        const QJsonObject application = port.value("application").toObject();
        if (application.isEmpty())
            continue;
        for (const apply_plan::Step& step : plan)
            if (step.kind == apply_plan::Step::Kind::Deleted && step.name == port.value("name").toString())
                held << step.name + " (pid " + QString::number(application.value("pid").toInteger()) + ", " +
                            application.value("program").toString() + ")";
    }
    return held;
}

// The peers the plan adds or changes, in its order, with what the resolver said of each. The hosts are
// asked all at once, so a plan naming several that do not answer waits about one resolver timeout.
std::vector<std::pair<const CVSPDataBasic*, LookupAnswer>> LookUpPeers(const apply_plan::Plan& plan,
                                                                       const StagedPorts& wanted) {
    // Only steps whose settings carry "host" need a lookup. Each is matched back to the script's
    // port by port_name::Same, and only ports that have a peer are asked.
    std::vector<const CVSPDataBasic*> asked;
    for (const apply_plan::Step& step : plan) {
        if (!step.settings.contains("host"))
            continue;
        for (const auto& port : wanted)
            if (port_name::Same(port->PortName, step.name.toStdString()) && port->HasPeer())
                asked.push_back(port.get());
    }
    std::vector<AddressQuery> queries;
    for (const CVSPDataBasic* port : asked)
        queries.push_back(PeerQuery(*port));
    // answers[i] is read as the answer to queries[i], so the pairing below relies on LookUpEachNow
    // giving one answer per query, in order.
    const std::vector<LookupAnswer> answers = LookUpEachNow(queries);
    std::vector<std::pair<const CVSPDataBasic*, LookupAnswer>> peers;
    for (std::size_t index = 0; index < asked.size(); ++index)
        peers.emplace_back(asked[index], answers[index]);
    return peers;
}

// The first peer that does not resolve, as "COM5: text"; empty when all do. The running Tolvex or the
// store would refuse it only part way through the plan.
std::string FirstUnknownHost(const std::vector<std::pair<const CVSPDataBasic*, LookupAnswer>>& peers) {
    // A non-zero error marks a failed lookup. The first such peer, in plan order, becomes the
    // refusal, so the user sees one host at a time.
    for (const auto& [port, answer] : peers)
        if (answer.error != 0)
            return EnglishText(port_rules::UnknownHostRefusal(port->PortName, answer.error));
    return {};
}

// The requests of the plan in the order they can be made: deletions free names and local ports for the
// rest, the pairs are made once both ports exist.
std::vector<QJsonObject> Requests(const apply_plan::Plan& plan) {
    using Kind = apply_plan::Step::Kind;
    std::vector<QJsonObject> requests;
    QJsonArray deleted;
    // All deletions go into one "delete" request, so the names and local ports they free are free
    // before any set or add runs.
    for (const apply_plan::Step& step : plan)
        if (step.kind == Kind::Deleted)
            deleted.append(step.name);
    if (!deleted.isEmpty())
        requests.push_back({{"command", "delete"}, {"names", deleted}});
    // A Changed step with empty settings changes only its pairing, so it sends no "set" and is
    // handled in the pairing pass.
    for (const apply_plan::Step& step : plan)
        if (step.kind == Kind::Changed && !step.settings.isEmpty())
            requests.push_back({{"command", "set"}, {"name", step.name}, {"port", step.settings}});
    for (const apply_plan::Step& step : plan)
        if (step.kind == Kind::Added)
            requests.push_back({{"command", "add"}, {"port", step.settings}});
    // Holds the partners already paired, so a pair that appears on both of its ports' steps is
    // sent once. For example, COM5↔COM6 adds COM6 here, and COM6's own step is skipped; the check
    // ignores case.
    QStringList paired;
    for (const apply_plan::Step& step : plan) {
        if (!step.partnerChanges || paired.contains(step.name, Qt::CaseInsensitive))
            continue;
        // A pairing change with no partner means the port's pair is cleared.
        if (step.partner.isEmpty()) {
            requests.push_back({{"command", "bypass_clear"}, {"name", step.name}});
            continue;
        }
        requests.push_back({{"command", "bypass"}, {"names", QJsonArray{step.name, step.partner}}});
        paired << step.partner;
    }
    return requests;
}

} // namespace

bool CExportCommand::Parse(CliArguments& arguments) {
    // Takes at most one plain word, the file. Any option, or a second word, is refused as unknown.
    while (const std::optional<std::string> word = arguments.Next()) {
        if (CliArguments::IsOption(*word) || !m_path.empty())
            return arguments.Unknown(*word);
        m_path = *word;
    }
    return true;
}

int CExportCommand::Run() {
    CCommandTarget target;
    PortRequest request;
    std::unique_ptr<CTakenPortNames> names;
    std::unique_ptr<CStorePorts> store;
    // false: export changes nothing, so it only asks the target to be reached for reading.
    const std::optional<QJsonArray> current = CurrentPorts(target, false, request, names, store);
    if (!current)
        return cli_output::Refused;
    // `ports` is filled completely before any pointer is taken, so growing the vector cannot leave
    // `listed` holding stale addresses.
    std::vector<PortSettings> ports;
    for (const QJsonValue& port : *current)
        ports.push_back(port_json::FromReply(port.toObject()));
    std::vector<const PortSettings*> listed;
    for (const PortSettings& port : ports)
        listed.push_back(&port);
    const script_file::WriteResult written = script_file::Write(listed);
    // If any port's settings cannot be written faithfully, the whole export is refused, and
    // neither the file nor stdout gets partial text.
    if (!written.unfaithful.empty()) {
        for (const std::string& port : written.unfaithful)
            cli_output::Tell(port);
        cli_output::Tell("A script cannot carry these settings as they are; nothing was exported.");
        return cli_output::Refused;
    }
    if (!m_path.empty())
        return WriteFile(m_path, written.text) ? cli_output::Done : cli_output::Refused;
    // Without a path the script goes to stdout as raw bytes. The flush makes sure it is all out
    // before the exit code is returned.
    std::fwrite(written.text.data(), 1, written.text.size(), stdout);
    std::fflush(stdout);
    return cli_output::Done;
}

bool CApplyCommand::Parse(CliArguments& arguments) {
    // --prune and --dry-run may come before or after the path. A problem NoValueFor records is
    // caught by the Failed() check after the loop.
    while (const std::optional<std::string> word = arguments.Next()) {
        if (*word == "--prune")
            m_prune = arguments.NoValueFor(*word);
        else if (*word == "--dry-run")
            m_dryRun = arguments.NoValueFor(*word);
        else if (CliArguments::IsOption(*word) || !m_path.empty())
            return arguments.Unknown(*word);
        else
            m_path = *word;
    }
    if (arguments.Failed())
        return false;
    return !m_path.empty() || arguments.Fail("apply needs the script to apply");
}

int CApplyCommand::Run() {
    // The script is read and checked before any target is reached, so a bad script costs no
    // connection or store opening.
    const std::optional<StagedPorts> wanted = ReadScript(m_path);
    if (!wanted)
        return cli_output::Refused;
    CCommandTarget target;
    PortRequest request;
    std::unique_ptr<CTakenPortNames> names;
    std::unique_ptr<CStorePorts> store;
    const std::optional<QJsonArray> current = CurrentPorts(target, !m_dryRun, request, names, store);
    if (!current)
        return cli_output::Refused;
    // The checks run in this order: rules first, then host lookups (only when the rules pass),
    // then held deletions. Each can refuse the whole plan before any request is sent.
    const apply_plan::Plan plan = apply_plan::Make(*current, *wanted, m_prune);
    std::string broken = apply_plan::FirstBrokenRule(plan, *current, *wanted);
    std::vector<std::pair<const CVSPDataBasic*, LookupAnswer>> peers;
    if (broken.empty()) {
        peers = LookUpPeers(plan, *wanted);
        broken = FirstUnknownHost(peers);
    }
    if (!broken.empty()) {
        cli_output::Tell(broken);
        cli_output::Tell("Nothing was changed.");
        return cli_output::Refused;
    }
    if (const QStringList held = HeldDeletions(plan, *current); !held.isEmpty()) {
        cli_output::Tell("An application holds " + held.join(", ").toStdString() +
                         ": it is not deleted, and nothing was changed.");
        return cli_output::Refused;
    }
    // The plan is printed for dry runs and real runs alike, and before any request, so the user
    // sees what is about to be done.
    for (const apply_plan::Step& step : plan)
        std::printf("%s\n", apply_plan::LineOf(step).c_str());
    std::fflush(stdout);
    // A plan that changes nothing sends no request, even when not a dry run.
    if (m_dryRun || !apply_plan::ChangesAnything(plan))
        return cli_output::Done;
    // Only the store does its own lookups in Add and Set. Handing it the answers already got lets
    // its Check reuse them instead of asking the resolver again.
    if (store)
        for (const auto& [port, answer] : peers)
            store->KnowPeer(port->PeerName, answer);
    // Requests run in Requests' order and stop at the first refusal. The requests before it stay
    // done, which is why the message says which steps were skipped.
    for (const QJsonObject& asked : Requests(plan)) {
        if (const int exitCode = cli_output::Report(request(asked)); exitCode != cli_output::Done) {
            cli_output::Tell("The steps after this one were not done.");
            return exitCode;
        }
    }
    if (store)
        cli_output::Tell("No Tolvex is running: the ports are saved in the store and take effect when "
                         "Tolvex starts.");
    else
        CCommandTarget::TellWhereChanged();
    return cli_output::Done;
}
