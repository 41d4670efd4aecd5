// SPDX-License-Identifier: GPL-3.0-or-later
#include "CApiRequests.h"

#include "CCollectingNotifier.h"
#include "CPortEngine.h"
#include "CPortTransfer.h"
#include "CTakenPortNames.h"
#include "CVSPDataEx.h"
#include "JsonKeys.h"
#include "MessageJson.h"
#include "PortJson.h"
#include "PortName.h"
#include "PortRules.h"
#include "PortStatusJson.h"
#include "PrometheusMetrics.h"
#include "UserMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace {

// Most port names one request may list: every port there can be.
constexpr int MaxNames = VspIdCount;

// A window text on one line: its paragraph breaks become spaces.
QString OneLine(const std::string& text) {
    // The double break is replaced before the single one, so a paragraph break becomes one space:
    // "A\r\n\r\nB" gives "A B", where the reverse order would give "A  B". Any spaces left at the
    // ends are trimmed away.
    QString line = QString::fromStdString(text);
    line.replace(QLatin1String("\r\n\r\n"), QLatin1String(" "));
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    return line.trimmed();
}

// A job's messages as the lines a user reads, each on its own, whatever breaks a message holds.
QStringList MessageLines(const std::vector<std::string>& messages) {
    // Splits every message on '\n', trims each piece and drops the empty ones, so "a\r\n\n b "
    // gives the two lines "a" and "b". A trailing '\r' goes with the trimming.
    QStringList lines;
    for (const std::string& message : messages)
        for (const QString& line : QString::fromStdString(message).split(QLatin1Char('\n')))
            if (const QString text = line.trimmed(); !text.isEmpty())
                lines.append(text);
    return lines;
}

// The lines of all the messages as one text with one line per message line, as the "message" of a
// failed job's error reply.
QString JoinedMessages(const std::vector<std::string>& messages) {
    return MessageLines(messages).join(QLatin1Char('\n'));
}

// The same lines as a JSON array of strings, one element per non-empty line.
QJsonArray MessageArray(const std::vector<std::string>& messages) {
    return QJsonArray::fromStringList(MessageLines(messages));
}

// A job's messages, with its renames apart: {"messages": [...], "renamed": [{"from", "to"}, ...]}.
QJsonObject JobReport(const std::vector<UserMessage>& messages) {
    // A PortsMadeAs message carries its renames as old and new names in turn. It goes only into
    // "renamed" and never into "messages". Every other message is put in English and split into
    // its lines.
    QJsonArray texts, renamed;
    for (const UserMessage& message : messages) {
        if (message.id != MessageId::PortsMadeAs) {
            for (const QJsonValue& line : MessageArray({EnglishText(message)}))
                texts.append(line);
            continue;
        }
        // The arguments are taken two at a time, so ["a","b","c","d"] gives {"from":"a","to":"b"}
        // and {"from":"c","to":"d"}. With an odd count, the last unpaired argument is left out.
        for (std::size_t pair = 0; pair + 1 < message.args.size(); pair += 2)
            renamed.append(QJsonObject{{"from", QString::fromStdString(message.args[pair])},
                                       {"to", QString::fromStdString(message.args[pair + 1])}});
    }
    return {{"messages", texts}, {"renamed", renamed}};
}

// A message's English text as a QString, for the "message" of error replies.
QString English(const UserMessage& message) {
    return QString::fromStdString(EnglishText(message));
}

// Compares through QString with Qt's case-insensitive comparison, so "ttyS0" and "TTYS0" count as
// the same name.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// m_watch is handed two things: a test of whether anyone watches at all, and a sender that writes
// each event to every watcher.
CApiRequests::CApiRequests(CPortEngine& engine, CPortTransfer& transfer, const CTakenPortNames& names,
                           CVSPLog& programLog, Clients clients, ServiceFiles ownFiles)
    : m_engine(engine), m_transfer(transfer), m_names(names), m_programLog(programLog),
      m_clients(std::move(clients)), m_ownFiles(std::move(ownFiles)),
      m_watch(
          engine, [this] { return !m_watchers.empty(); },
          [this](const QJsonObject& event) {
              // Compact JSON holds no line breaks, so each event goes out as exactly one line of
              // the protocol.
              const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
              // A watcher dropped for not reading is told as closed while this loop runs: walk a copy.
              const std::set<ClientId> watchers = m_watchers;
              for (ClientId watcher : watchers)
                  m_clients.send(watcher, line);
          }) {
    // Only ports that an `add` is waiting for are answered here; a port created any other way
    // finds no entry and is passed over. If the port can no longer be found, the reply carries an
    // empty name.
    connect(&m_engine, &CPortEngine::PortCreated, this, [this](int vspId) {
        const auto pending = m_creating.find(vspId);
        if (pending == m_creating.end())
            return;
        // The request is copied before the entry is erased, because erasing invalidates `pending`.
        const Request request = pending->second;
        m_creating.erase(pending);
        const CVSPDataEx* port = m_engine.Find(vspId);
        ReplyOk(request, {{"name", port ? QString::fromStdString(port->PortName) : QString()}});
    });
    // std::exchange empties m_deleting before the reply goes out. A second DeletionFinished
    // therefore answers nothing, and each waiting `delete` is answered once.
    connect(&m_engine, &CPortEngine::DeletionFinished, this, [this] {
        if (std::optional<Request> request = std::exchange(m_deleting, std::nullopt))
            ReplyOk(*request);
    });
}

// Each client's stream is withdrawn from the engine's monitor before this object and its child
// streams are destroyed.
CApiRequests::~CApiRequests() {
    // The streams go with this object, as its children.
    for (const auto& [client, stream] : m_monitors)
        m_engine.Monitor().Forget(*stream);
}

// The table built once on the first call. For each command it holds the handler, whether the
// command changes ports, and the fields it accepts. HandleLine refuses any field not listed here.
const std::map<QString, CApiRequests::Command>& CApiRequests::Commands() {
    static const std::map<QString, Command> commands{
        {"list", {&CApiRequests::List, false, {}}},
        {"status", {&CApiRequests::Status, false, {"names"}}},
        {"watch", {&CApiRequests::Watch, false, {}}},
        {"monitor", {&CApiRequests::Monitor, false, {"names"}}},
        {"metrics", {&CApiRequests::Metrics, false, {}}},
        {"disconnect", {&CApiRequests::Disconnect, true, {"names"}}},
        {"instance", {&CApiRequests::Instance, false, {}}},
        {"add", {&CApiRequests::Add, true, {"port"}}},
        {"set", {&CApiRequests::Set, true, {"name", "port"}}},
        {"delete", {&CApiRequests::Delete, true, {"names", "all"}}},
        {"start", {&CApiRequests::Start, true, {"names"}}},
        {"stop", {&CApiRequests::Stop, true, {"names"}}},
        {"bypass", {&CApiRequests::Bypass, true, {"names"}}},
        {"bypass_clear", {&CApiRequests::BypassClear, true, {"name"}}},
        {"log", {&CApiRequests::Log, true, {"names", "on"}}},
        {"baud_emulation", {&CApiRequests::BaudEmulation, true, {"names", "on"}}},
        {"enabled", {&CApiRequests::Enabled, true, {"names", "on"}}},
        {"reset_counters", {&CApiRequests::ResetCounters, true, {"names"}}},
        {"backup", {&CApiRequests::Backup, true, {"path", "descriptor"}}},
        {"restore", {&CApiRequests::Restore, true, {"path", "descriptor", "replace"}}},
        {"script", {&CApiRequests::Script, true, {"path", "descriptor", "replace"}}},
    };
    return commands;
}

// The checks run in a fixed order: valid JSON object, no repeated key, string command, known
// command, known fields, then no job running for a changing command. Only after all of them does
// the handler run. Every path ends in exactly one reply, either now or once a job or lookup is
// done.
void CApiRequests::HandleLine(ClientId client, const QByteArray& line) {
    Request request;
    request.client = client;
    // The request is counted as owed before any check. Every reply goes through Answered, so each
    // early error reply balances this count again.
    ++m_unanswered[client];
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ReplyError(request, "bad_json", "The request is not one JSON object.");
    // The parser keeps the last of a repeated key; which one the client meant is not ours to guess.
    if (json_keys::HasRepeatedKey(line))
        return ReplyError(request, "bad_request", "A key appears twice in one object of the request.");
    request.object = document.object();
    // Any JSON value may serve as the id, and it is echoed back unchanged. Undefined when absent,
    // so the reply then carries no "id". It is read before the command is checked, so even an
    // unknown command's error carries the id.
    request.id = request.object.value("id");
    const QJsonValue name = request.object.value("command");
    if (!name.isString())
        return ReplyError(request, "bad_request", "\"command\" must be a string.");
    const auto command = Commands().find(name.toString());
    if (command == Commands().end())
        return ReplyError(request, "unknown_command", "Unknown command \"" + name.toString() + "\".");
    // For example, {"command":"list","names":[]} is refused, because "list" takes no fields
    // besides "command" and "id".
    for (auto field = request.object.begin(); field != request.object.end(); ++field) {
        if (field.key() != QLatin1String("command") && field.key() != QLatin1String("id") &&
            !command->second.fields.contains(field.key()))
            return ReplyError(request, "bad_request", "Unknown field \"" + field.key() + "\".");
    }
    // While the engine runs a job, only commands that leave ports alone are served; "status" or
    // "watch" still work.
    if (command->second.changes && m_engine.JobInProgress())
        return ReplyError(request, "job_in_progress", English(MessageId::JobInProgress));
    (this->*command->second.handler)(request);
}

// Drops every per-client record, so a closed client is neither sent events nor kept from closing
// by stale counts.
void CApiRequests::ClientClosed(ClientId client) {
    m_watchers.erase(client);
    // The stream is first withdrawn from the monitor, so no new records reach it; it is then
    // deleted later, from the event loop.
    if (const auto monitor = m_monitors.find(client); monitor != m_monitors.end()) {
        m_engine.Monitor().Forget(*monitor->second);
        // The stream may be telling a record as its client goes.
        monitor->second->deleteLater();
        m_monitors.erase(monitor);
    }
    // After this, Answered finds no entry for the client and does nothing.
    m_unanswered.erase(client);
    m_readEnded.erase(client);
}

// A client may be closed only when all of these hold: it has ended its sending, it neither watches
// nor monitors, and it is owed no reply. A client that never had a request counted also counts as
// owed nothing.
bool CApiRequests::MayClose(ClientId client) const {
    const auto unanswered = m_unanswered.find(client);
    return m_readEnded.contains(client) && !m_watchers.contains(client) && !m_monitors.contains(client) &&
           (unanswered == m_unanswered.end() || unanswered->second == 0);
}

// If every reply has already been sent, the client is closed at once; otherwise the last Answered
// closes it.
void CApiRequests::ClientReadEnded(ClientId client) {
    m_readEnded.insert(client);
    if (MayClose(client))
        m_clients.closeWhenSent(client);
}

// A client with no entry, for example one already closed while a job or lookup ran, is passed
// over.
void CApiRequests::Answered(ClientId client) {
    const auto unanswered = m_unanswered.find(client);
    if (unanswered == m_unanswered.end())
        return;
    --unanswered->second;
    if (MayClose(client))
        m_clients.closeWhenSent(client);
}

// "ok" is inserted after the caller's fields, so it always wins over a field of the same name. A
// created port, for example, gives {"id":7,"name":"...","ok":true}.
void CApiRequests::ReplyOk(const Request& request, QJsonObject fields) {
    fields.insert("ok", true);
    if (!request.id.isUndefined())
        fields.insert("id", request.id);
    m_clients.send(request.client, QJsonDocument(fields).toJson(QJsonDocument::Compact));
    Answered(request.client);
}

// The reply has the form {"ok":false,"error":{"code":...,"message":...,...details},"id":...}.
// "code" and "message" overwrite any details of the same name.
void CApiRequests::ReplyError(const Request& request, const QString& code, const QString& message,
                              QJsonObject details) {
    details.insert("code", code);
    details.insert("message", message);
    QJsonObject reply{{"ok", false}, {"error", details}};
    if (!request.id.isUndefined())
        reply.insert("id", request.id);
    m_clients.send(request.client, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    Answered(request.client);
}

// A refusal about one port is prefixed with its name, as in "ttyV1: text", and the details also
// carry that name under "port".
void CApiRequests::ReplyRefusal(const Request& request, const CommandResult& result) {
    const QString text = OneLine(result.Text());
    // The message by number and values too, so that a window shows it in its own language.
    QJsonObject details = message_json::Numbered(result.message);
    if (!result.name.empty())
        details.insert("port", QString::fromStdString(result.name));
    ReplyError(request, RefusalCode(result.refusal),
               result.name.empty() ? text : QString::fromStdString(result.name) + ": " + text, details);
}

// Accepts an array of at most MaxNames strings, each naming an existing port by exact lookup. The
// first bad element ends the reading with one error reply. An empty array gives an empty list, and
// a name listed twice stays twice.
std::optional<std::vector<std::string>> CApiRequests::ListedNames(const Request& request,
                                                                  const QString& field) {
    const QJsonValue value = request.object.value(field);
    // The size is checked before any element is looked at, so an overlong list is refused without
    // a lookup.
    if (!value.isArray() || value.toArray().size() > MaxNames) {
        ReplyError(request, "bad_request", "\"" + field + "\" must be a list of port names.");
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const QJsonValue& name : value.toArray()) {
        if (!name.isString()) {
            ReplyError(request, "bad_request", "\"" + field + "\" must be a list of port names.");
            return std::nullopt;
        }
        names.push_back(name.toString().toStdString());
        // A single unknown name refuses the whole request. That is why the handlers can later
        // dereference FindByPortName for every listed name.
        if (!m_engine.FindByPortName(names.back())) {
            ReplyRefusal(request, CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::NoSuchPort,
                                                         names.back()));
            return std::nullopt;
        }
    }
    return names;
}

// Only a JSON boolean is taken: "on": 1 or "on": "true" is refused.
std::optional<bool> CApiRequests::Switch(const Request& request) {
    const QJsonValue on = request.object.value("on");
    if (!on.isBool()) {
        ReplyError(request, "bad_request", "\"on\" must be true or false.");
        return std::nullopt;
    }
    return on.toBool();
}

// A value that is not a string converts to an empty text, so it fails the emptiness test as well.
// An embedded NUL is refused because the system calls would cut the path short there, at a
// different file. A relative path is refused too.
std::optional<std::string> CApiRequests::AbsolutePath(const Request& request) {
    const QJsonValue path = request.object.value("path");
    const std::string text = path.toString().toStdString();
    if (!path.isString() || text.empty() || text.find('\0') != std::string::npos ||
        !std::filesystem::path(text).is_absolute()) {
        ReplyError(request, "bad_request", "\"path\" must be an absolute path.");
        return std::nullopt;
    }
    return text;
}

// The file comes either from an absolute "path", with nothing passed, or from "descriptor": true,
// which takes the oldest descriptor the client passed over the socket. For a passed file, the
// checks run in order: regular file, opened in a mode fit for the job, not one of the program's
// own files.
std::optional<TransferFile> CApiRequests::RequestFile(const Request& request, bool writing) {
    const QJsonValue passed = request.object.value("descriptor");
    if (passed.isUndefined()) {
        const std::optional<std::string> path = AbsolutePath(request);
        if (!path)
            return std::nullopt;
        // For a backup, the path is turned into its ForBackup form before the check below. It is
        // that form's Path() that is compared with the program's own files.
        const TransferFile file = writing ? TransferFile(*path).ForBackup() : TransferFile(*path);
        if (m_ownFiles.Holds(file.Path())) {
            ReplyError(request, "refused",
                       "\"path\" names a file of the running Tolvex, which is never read or replaced.");
            return std::nullopt;
        }
        return file;
    }
    // "descriptor" must be exactly true: false, a number or a string is refused, as is giving it
    // together with "path".
    if (passed != QJsonValue(true) || request.object.contains("path")) {
        ReplyError(request, "bad_request", "\"descriptor\" must be true, and goes without \"path\".");
        return std::nullopt;
    }
    const int descriptor = m_clients.takePassedFile(request.client);
    if (descriptor < 0) {
        ReplyError(request, "bad_request", "No file was passed with the request.");
        return std::nullopt;
    }
    TransferFile file = TransferFile::Passed(descriptor);
    struct stat status {};
    // The access mode is read with fcntl and masked with O_ACCMODE, so status flags such as
    // O_APPEND do not disturb the comparison below.
    const int access = ::fcntl(descriptor, F_GETFL) & O_ACCMODE;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ReplyError(request, "refused", "The file passed is not a regular file.");
        return std::nullopt;
    }
    // A read-write descriptor serves both kinds of job. A read-only one is refused for a backup,
    // and a write-only one for a restore or script.
    if (access != O_RDWR && access != (writing ? O_WRONLY : O_RDONLY)) {
        ReplyError(request, "refused",
                   writing ? "The file passed is not open for writing."
                           : "The file passed is not open for reading.");
        return std::nullopt;
    }
    // Compared through the open file itself rather than a path, so a descriptor is refused even
    // when it reaches one of the program's files under another name.
    if (m_ownFiles.HoldsOpen(descriptor)) {
        ReplyError(request, "refused",
                   "The file passed is a file of the running Tolvex, which is never read or replaced.");
        return std::nullopt;
    }
    return file;
}

// Every name the engine lists is one of its ports, so the lookup is dereferenced without a test.
void CApiRequests::List(const Request& request) {
    QJsonArray ports;
    for (const std::string& name : m_engine.ListedPortNames())
        ports.append(port_json::Settings(*m_engine.FindByPortName(name)));
    ReplyOk(request, {{"ports", ports}});
}

// Without "names", the status of every port is given. With "names": [], the reply holds an empty
// "ports" list.
void CApiRequests::Status(const Request& request) {
    std::vector<std::string> names;
    if (request.object.contains("names")) {
        std::optional<std::vector<std::string>> listed = ListedNames(request, "names");
        if (!listed)
            return;
        names = std::move(*listed);
    } else {
        names = m_engine.ListedPortNames();
    }
    QJsonArray ports;
    for (const std::string& name : names)
        ports.append(port_status_json::Status(*m_engine.FindByPortName(name)));
    ReplyOk(request, {{"ports", ports}});
}

// The client is a watcher before its reply is queued, so events sent after this request follow the
// reply on the same connection.
void CApiRequests::Watch(const Request& request) {
    m_watchers.insert(request.client);
    // The job that runs now, if any, and its progress: the events tell only what changes from here on.
    QJsonObject now{{"progress", message_json::Progress(m_engine.Progress().Now())}};
    if (m_engine.JobInProgress())
        now.insert("job", m_engine.JobName());
    ReplyOk(request, now);
}

// A client has at most one stream; a second `monitor` adds its ports to the stream it already has.
// The ok reply is queued before the ports are watched, so it comes ahead of any traffic line.
void CApiRequests::Monitor(const Request& request) {
    const std::optional<std::vector<std::string>> names = ListedNames(request, "names");
    if (!names)
        return;
    if (names->empty())
        return ReplyError(request, "bad_request", "\"names\" must name at least one port.");
    ReplyOk(request);
    // A reference into the map: the first `monitor` of a client makes a null entry, which the
    // branch below fills. The stream sends through the client's queue and can read how much of it
    // is still unsent.
    CApiTrafficStream*& stream = m_monitors[request.client];
    if (!stream) {
        const ClientId client = request.client;
        stream = new CApiTrafficStream(
            [this, client](const QByteArray& line) { return m_clients.send(client, line); },
            [this, client] { return m_clients.queuedBytes(client); }, this);
    }
    // The name passed on is the one stored on the found port, not the string the request gave.
    for (const std::string& name : *names)
        m_engine.Monitor().Watch(m_engine.FindByPortName(name)->PortName, *stream);
}

// The metrics are sent as one text in the Prometheus text format, inside the JSON reply.
void CApiRequests::Metrics(const Request& request) {
    ReplyOk(request, {{"text", QString::fromUtf8(prometheus_metrics::Text(m_engine))}});
}

// Every port listed is disconnected in turn, even after one refuses. The first refusal is the
// answer.
void CApiRequests::Disconnect(const Request& request) {
    ForEachPort(request, [this](const std::string& name) {
        return m_engine.DisconnectPort(m_engine.FindByPortName(name)->VspId);
    });
}

// Whatever SetInstance last stored is the reply, with "ok" and the id added. It is an empty object
// before any call.
void CApiRequests::Instance(const Request& request) {
    ReplyOk(request, m_instance);
}

// The engine's own ports are found by exact lookup. Stored port names and system serial ports are
// matched regardless of case, so "ttyS0" is taken when the system has "TTYS0".
bool CApiRequests::IsNameTaken(const std::string& name) const {
    if (m_engine.FindByPortName(name))
        return true;
    for (const auto& taken : {m_names.StoredPorts(), m_names.SystemSerialPorts()})
        if (std::any_of(taken.begin(), taken.end(),
                        [&name](const std::string& other) { return SameNameIgnoringCase(name, other); }))
            return true;
    return false;
}

// The settings are applied as a new port (true). A name the request gives must pass IsSafePortName
// and be untaken. Without a name, the lowest free one is chosen.
bool CApiRequests::ReadNewPort(const Request& request, CVSPDataBasic& record) {
    const QJsonValue settings = request.object.value("port");
    if (!settings.isObject()) {
        ReplyError(request, "bad_request", "\"port\" must be an object.");
        return false;
    }
    const port_json::Refusal refusal = port_json::Apply(settings.toObject(), true, record);
    if (refusal.IsRefused()) {
        ReplyError(request, QString::fromStdString(refusal.code), QString::fromStdString(refusal.message));
        return false;
    }
    // The safety test runs only for a name the request gave, not for one chosen below.
    if (settings.toObject().contains("name") && !IsSafePortName(record.PortName)) {
        ReplyError(request, "out_of_range", "\"name\" cannot name a port.");
        return false;
    }
    // An empty name here means none was given, so the lowest free name is taken. When there is
    // none at all, the table gives an empty name and the request is refused.
    if (record.PortName.empty()) {
        record.PortName = m_names.FreeNameTable().LowestFreeName();
        if (record.PortName.empty()) {
            ReplyError(request, "refused", English(MessageId::NoFreePortName));
            return false;
        }
    } else if (IsNameTaken(record.PortName)) {
        ReplyError(request, "name_taken",
                   QString::fromStdString(record.PortName) + ": The port name is already in use.");
        return false;
    }
    return true;
}

// The port's current settings are copied first and the request's are applied over them (false: not
// a new port). Fields the request leaves out therefore keep their values.
CVSPDataEx* CApiRequests::ReadChange(const Request& request, CVSPDataBasic& record) {
    const QJsonValue name = request.object.value("name");
    const QJsonValue settings = request.object.value("port");
    if (!name.isString() || !settings.isObject()) {
        ReplyError(request, "bad_request", "\"name\" must be a string and \"port\" an object.");
        return nullptr;
    }
    CVSPDataEx* port = m_engine.FindByPortName(name.toString().toStdString());
    if (!port) {
        ReplyRefusal(request, CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::NoSuchPort,
                                                     name.toString().toStdString()));
        return nullptr;
    }
    record.CopyConfiguration(*port);
    const port_json::Refusal refusal = port_json::Apply(settings.toObject(), false, record);
    if (refusal.IsRefused()) {
        ReplyError(request, QString::fromStdString(refusal.code), QString::fromStdString(refusal.message));
        return nullptr;
    }
    return port;
}

// There are three paths. With no "host" in the request, the port's stored address is kept. With a
// host but no peer, the host is read only as a dotted IPv4 text, or 0. Otherwise the rules are
// checked and the name is resolved in the background.
void CApiRequests::WithHostLookedUp(const Request& request, const CVSPDataBasic& record,
                                    std::function<void(uint32_t peerIp)> then) {
    if (!request.object.value("port").toObject().contains("host"))
        return then(record.PeerIp);
    if (!record.HasPeer()) {
        in_addr address{};
        // inet_pton returns 1 only for a valid dotted IPv4 text, which leaves the address in
        // network byte order. Anything else gives 0.
        return then(inet_pton(AF_INET, record.PeerName.c_str(), &address) == 1 ? address.s_addr : 0);
    }
    // The rules come first: a port they refuse is not worth asking a name server about.
    if (const CommandResult valid = m_engine.ValidatePort(record); !valid)
        return ReplyRefusal(request, valid);
    AddressQuery query;
    query.host = record.PeerName;
    query.port = record.PeerPort;
    // The request, the port name and `then` are captured by value, because the answer comes later
    // from the event loop, after this call has returned.
    m_lookups.Start(query, [this, request, name = record.PortName,
                            then = std::move(then)](int error, const ResolvedAddress& found) {
        if (error != 0)
            return ReplyError(
                request, "refused",
                QString::fromStdString(EnglishText(port_rules::UnknownHostRefusal(name, error))));
        then(Ipv4AddressOf(found));
    });
}

// The port is read once before a possible lookup and again afterwards, inside `then`. When no
// lookup is needed, `then` runs at once, so the second read follows the first right away.
void CApiRequests::Add(const Request& request) {
    CVSPDataBasic record;
    if (!ReadNewPort(request, record))
        return;
    WithHostLookedUp(request, record, [this, request](uint32_t peerIp) {
        // Read again: what the ports are may have changed while the name server was asked.
        CVSPDataBasic record;
        if (!ReadNewPort(request, record))
            return;
        record.PeerIp = peerIp;
        const CommandResult made = m_engine.CreatePort(record);
        if (!made)
            return ReplyRefusal(request, made);
        // The reply waits until the engine tells of this port's creation, in the PortCreated
        // handler above.
        m_creating[made.vspId] = request;
    });
}

// Like `add`, the change is read again after the lookup, against the port as it stands by then.
void CApiRequests::Set(const Request& request) {
    CVSPDataBasic record;
    if (!ReadChange(request, record))
        return;
    WithHostLookedUp(request, record, [this, request](uint32_t peerIp) {
        CVSPDataBasic record;
        const CVSPDataEx* port = ReadChange(request, record);
        if (!port)
            return;
        record.PeerIp = peerIp;
        // The log files are opened and closed by their own command; the settings keep them as they are.
        const bool logsBefore = port->LogData && port->LogSystem;
        const bool logsAfter = record.LogData;
        record.LogData = port->LogData;
        record.LogSystem = port->LogSystem;
        const CommandResult changed = m_engine.ModifyPort(port->VspId, record);
        if (!changed)
            return ReplyRefusal(request, changed);
        // Log files are switched only when the request names "log" and the wanted state differs
        // from the old one. The result of this switch does not change the ok reply.
        if (request.object.value("port").toObject().contains("log") && logsAfter != logsBefore)
            m_engine.SetLogFiles(logsAfter, record.PortName);
        ReplyOk(request);
    });
}

// "all": true deletes every port the engine lists and may not come with "names". Without it,
// "names" must be a valid list.
void CApiRequests::Delete(const Request& request) {
    const QJsonValue all = request.object.value("all");
    if (!all.isUndefined() && (all != QJsonValue(true) || request.object.contains("names")))
        return ReplyError(request, "bad_request", "\"all\" must be true and comes without \"names\".");
    std::optional<std::vector<std::string>> names =
        all.isUndefined() ? ListedNames(request, "names") : m_engine.ListedPortNames();
    if (!names)
        return;
    // With nothing to delete, including "all" on an engine without ports, the answer is ok at once
    // and no job starts.
    if (names->empty())
        return ReplyOk(request);
    // Ports that are held are refused rather than deleted.
    const CommandResult result = m_engine.DeletePorts(*names, CPortEngine::HeldPorts::Refuse);
    if (!result)
        return ReplyRefusal(request, result);
    // If the deletion has already ended, the reply is given now; otherwise DeletionFinished
    // answers it.
    if (!m_engine.JobInProgress())
        return ReplyOk(request);
    m_deleting = request;
}

// The list is checked in full before any port is touched. Then every named port runs the command
// even after a refusal, and only the first refusal is reported.
void CApiRequests::ForEachPort(const Request& request,
                               const std::function<CommandResult(const std::string&)>& command) {
    const std::optional<std::vector<std::string>> names = ListedNames(request, "names");
    if (!names)
        return;
    std::optional<CommandResult> refused;
    for (const std::string& name : *names) {
        CommandResult result = command(name);
        if (!result && !refused)
            refused = std::move(result);
    }
    if (refused)
        return ReplyRefusal(request, *refused);
    ReplyOk(request);
}

// The port's name is set on the result, so a refusal reads "name: text" and carries "port".
void CApiRequests::Start(const Request& request) {
    ForEachPort(request, [this](const std::string& name) {
        CommandResult result = m_engine.StartPort(m_engine.FindByPortName(name)->VspId);
        result.name = name;
        return result;
    });
}

void CApiRequests::Stop(const Request& request) {
    ForEachPort(request, [this](const std::string& name) {
        CommandResult result = m_engine.StopPort(m_engine.FindByPortName(name)->VspId);
        result.name = name;
        return result;
    });
}

// The pair takes exactly two names, in the order given. Each was already found by ListedNames.
void CApiRequests::Bypass(const Request& request) {
    const std::optional<std::vector<std::string>> names = ListedNames(request, "names");
    if (!names)
        return;
    if (names->size() != 2)
        return ReplyError(request, "bad_request", "\"names\" must name the two ports of the pair.");
    const CommandResult result = m_engine.SetBypassPair(true, names->at(0), names->at(1));
    if (!result)
        return ReplyRefusal(request, result);
    ReplyOk(request);
}

// A port that is not bypassed is answered ok with nothing changed. A bypassed one is cleared
// together with its partner.
void CApiRequests::BypassClear(const Request& request) {
    const QJsonValue name = request.object.value("name");
    if (!name.isString())
        return ReplyError(request, "bad_request", "\"name\" must be a string.");
    const CVSPDataEx* port = m_engine.FindByPortName(name.toString().toStdString());
    if (!port)
        return ReplyRefusal(request, CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::NoSuchPort,
                                                            name.toString().toStdString()));
    if (port->Bypass) {
        const CommandResult result = m_engine.SetBypassPair(false, port->PortName, port->BypassPortName);
        if (!result)
            return ReplyRefusal(request, result);
    }
    ReplyOk(request);
}

// A bad "on" has already been answered by Switch, so nothing more is done. Otherwise the value is
// captured by value into the per-port command.
void CApiRequests::Log(const Request& request) {
    const std::optional<bool> on = Switch(request);
    if (on)
        ForEachPort(request, [this, on](const std::string& name) { return m_engine.SetLogFiles(*on, name); });
}

void CApiRequests::BaudEmulation(const Request& request) {
    const std::optional<bool> on = Switch(request);
    if (on)
        ForEachPort(request,
                    [this, on](const std::string& name) { return m_engine.SetStrictBaudrate(*on, name); });
}

void CApiRequests::Enabled(const Request& request) {
    const std::optional<bool> on = Switch(request);
    if (on)
        ForEachPort(request, [this, on](const std::string& name) { return m_engine.SetEnabled(*on, name); });
}

void CApiRequests::ResetCounters(const Request& request) {
    ForEachPort(request, [this](const std::string& name) {
        return m_engine.ResetCounters(m_engine.FindByPortName(name)->VspId);
    });
}

// The backup runs to its end within this call. Its messages are written to the program log before
// any reply, whatever the outcome.
void CApiRequests::Backup(const Request& request) {
    const std::optional<TransferFile> file = RequestFile(request, true);
    if (!file)
        return;
    CCollectingNotifier messages;
    const CPortTransfer::Outcome outcome = m_transfer.Backup(*file, messages);
    messages.TellIn(m_programLog);
    if (outcome == CPortTransfer::NothingToDo)
        return ReplyError(request, "nothing_to_do", English(MessageId::NoPortToBackUp));
    if (outcome == CPortTransfer::Refused)
        return ReplyError(request, "failed", JoinedMessages(messages.Texts()));
    ReplyOk(request, {{"messages", MessageArray(messages.Texts())}});
}

// A restore is the same import with script off.
void CApiRequests::Restore(const Request& request) {
    Import(request, false);
}

// A script run is the same import with script on.
void CApiRequests::Script(const Request& request) {
    Import(request, true);
}

// A missing "replace" converts to false, so the default answer is Keep. Errors about the file come
// before the "replace" check.
void CApiRequests::Import(const Request& request, bool script) {
    const std::optional<TransferFile> file = RequestFile(request, false);
    if (!file)
        return;
    const QJsonValue replace = request.object.value("replace");
    if (!replace.isUndefined() && !replace.isBool())
        return ReplyError(request, "bad_request", "\"replace\" must be true or false.");
    const auto answer =
        replace.toBool() ? CPortTransfer::ReplaceAnswer::Replace : CPortTransfer::ReplaceAnswer::Keep;
    // The collector is shared with `finished`, because the import may end after this call has
    // returned, and the messages must still be there then.
    auto messages = std::make_shared<CCollectingNotifier>();
    auto finished = [this, request, messages](CPortTransfer::Outcome outcome) {
        messages->TellIn(m_programLog);
        if (outcome == CPortTransfer::NothingToDo)
            return ReplyError(request, "nothing_to_do", English(MessageId::NoComSection));
        if (outcome == CPortTransfer::Refused)
            return ReplyError(request, "failed", JoinedMessages(messages->Texts()));
        ReplyOk(request, JobReport(messages->messages));
    };
    if (script)
        m_transfer.ImportScript(*file, answer, *messages, finished);
    else
        m_transfer.Restore(*file, answer, *messages, finished);
}
