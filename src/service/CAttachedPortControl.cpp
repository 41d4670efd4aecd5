// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAttachedPortControl.h"

#include "MessageJson.h"
#include "PortJson.h"
#include "PortRowText.h"
#include "PortStatusJson.h"

#include <QJsonArray>

namespace {

QJsonArray NameArray(const std::vector<std::string>& names) {
    QJsonArray array;
    for (const std::string& name : names)
        array.append(QString::fromStdString(name));
    return array;
}

// The settings object a command of api.sock takes: no partner (pairs have commands of their own), and
// the name only where it names a new port.
QJsonObject SettingsObject(const PortSettings& settings, bool withName) {
    QJsonObject object = port_json::Settings(settings);
    object.remove("bypass_partner");
    if (!withName)
        object.remove("name");
    return object;
}

// Any other runner name, including a missing field, counts as Headless.
CPortControl::Runner RunnerOf(const QString& runner) {
    if (runner == QLatin1String("gateway"))
        return CPortControl::Runner::Gateway;
    if (runner == QLatin1String("user_unit"))
        return CPortControl::Runner::UserUnit;
    return CPortControl::Runner::Headless;
}

} // namespace

// The reattach timer repeats every ReattachMs until one Attach succeeds; OnClosed starts it again
// when the connection ends.
CAttachedPortControl::CAttachedPortControl(ApiSocketTarget target, CUserNotifier& progress, QObject* parent)
    : CPortControl(parent), m_target(std::move(target)), m_progress(progress) {
    m_reattach.setInterval(ReattachMs);
    connect(&m_reattach, &QTimer::timeout, this, [this] {
        if (Attach())
            m_reattach.stop();
    });
    connect(&m_connection, &CApiConnection::Closed, this, &CAttachedPortControl::OnClosed);
    connect(&m_connection, &CApiConnection::EventArrived, this, &CAttachedPortControl::OnEvent);
}

// When the first attach fails the window reports the instance unreachable and keeps retrying.
void CAttachedPortControl::Start() {
    if (Attach())
        return;
    emit ReachableChanged(false);
    m_reattach.start();
}

// Succeeds only when the socket connects and instance, watch and status each answer ok, all as
// blocking calls; otherwise the connection is closed and the timer tries later. The watch reply
// gives the running job and progress, status every port.
bool CAttachedPortControl::Attach() {
    if (m_connection.Open(m_target).status != ApiSocketTarget::Connection::Status::Connected)
        return false;
    const QJsonObject instance = m_connection.Call({{"command", "instance"}});
    const QJsonObject watch = m_connection.Call({{"command", "watch"}});
    const QJsonObject status = m_connection.Call({{"command", "status"}});
    if (!instance.value("ok").toBool() || !watch.value("ok").toBool() || !status.value("ok").toBool()) {
        m_connection.Close();
        return false;
    }
    m_runner = RunnerOf(instance.value("runner").toString());
    m_pid = instance.value("pid").toInteger();
    // What changed while the window was away is not known: the rows are made again.
    RemoveAllPorts();
    // Starts at one only when the watch reply names a running job; job_started and job_ended
    // events move it afterwards.
    m_jobs = watch.contains("job") ? 1 : 0;
    m_progress.Show(message_json::ReadProgress(watch.value("progress").toObject()));
    for (const QJsonValue& port : status.value("ports").toArray())
        if (std::optional<PortView> view = port_status_json::ReadStatus(port.toObject()))
            ShowPort(std::move(*view));
    // Sorted once, after every port is appended.
    m_rows.SortByPortName();
    emit ReachableChanged(true);
    emit PortsChanged();
    emit SetupPagesRefresh();
    return true;
}

void CAttachedPortControl::OnClosed() {
    // Whether its job goes on is not known; what was shown of it no longer is.
    m_jobs = 0;
    m_progress.Show({});
    emit ReachableChanged(false);
    m_reattach.start();
}

// Any other named event, such as port_added, port_changed, link, opened or closed, makes
// RefreshPort ask for that port's full status; unknown kinds without a name are ignored. job_ended
// never takes the count below zero.
void CAttachedPortControl::OnEvent(const QJsonObject& event) {
    const QString kind = event.value("event").toString();
    const std::string name = event.value("name").toString().toStdString();
    if (kind == QLatin1String("job_started")) {
        ++m_jobs;
    } else if (kind == QLatin1String("job_ended")) {
        m_jobs = std::max(0, m_jobs - 1);
        emit SetupPagesRefresh();
    } else if (kind == QLatin1String("progress")) {
        m_progress.Show(message_json::ReadProgress(event.value("progress").toObject()));
    } else if (kind == QLatin1String("port_removed")) {
        RemovePort(name);
        emit SetupPagesRefresh();
    } else if (!name.empty()) {
        RefreshPort(name);
    }
}

// Asks for this one port with a blocking call. The row is removed only when the reply is ok yet
// lists no readable port, or the error code is no_such_port; other failures keep the row as shown.
void CAttachedPortControl::RefreshPort(const std::string& name) {
    const QJsonObject reply =
        m_connection.Call({{"command", "status"}, {"names", QJsonArray{QString::fromStdString(name)}}});
    const QJsonArray ports = reply.value("ports").toArray();
    std::optional<PortView> view =
        ports.isEmpty() ? std::nullopt : port_status_json::ReadStatus(ports.first().toObject());
    if (!view) {
        // Gone again before it was asked about, or the connection broke.
        if (reply.value("ok").toBool() || reply.value("error").toObject().value("code") == "no_such_port")
            RemovePort(name);
        return;
    }
    ShowPort(std::move(*view));
}

// A new name gets the next local vspId, never reused, and a new row. For a known name the row view
// is always refreshed, but PortSettingsChanged and PortsChanged are emitted only when the settings
// differ. The row view is made before view is moved from.
void CAttachedPortControl::ShowPort(PortView view) {
    const std::string name = view.settings.PortName;
    const PortRowView row = MakePortRowView(view);
    const auto known = m_ids.find(name);
    if (known == m_ids.end()) {
        const int vspId = m_nextId++;
        m_ids.emplace(name, vspId);
        const bool bypass = view.settings.Bypass;
        const QString comment = QString::fromStdString(view.settings.PortComments);
        m_ports.emplace(vspId, std::move(view));
        m_rows.AppendRow(vspId, QString::fromStdString(name), comment, bypass);
        m_rows.SetRowView(vspId, row);
        emit PortsChanged();
        return;
    }
    PortView& shown = m_ports[known->second];
    const bool settingsChanged = !(shown.settings == view.settings);
    shown = std::move(view);
    m_rows.SetRowView(known->second, row);
    if (settingsChanged) {
        emit PortSettingsChanged(known->second);
        emit PortsChanged();
    }
}

// m_ids and m_ports are kept in step: a name and its id leave both together; an unknown name
// changes nothing.
void CAttachedPortControl::RemovePort(const std::string& name) {
    const auto known = m_ids.find(name);
    if (known == m_ids.end())
        return;
    const int vspId = known->second;
    m_ids.erase(known);
    m_rows.RemoveRowOf(vspId);
    m_ports.erase(vspId);
    emit PortsChanged();
}

// Always takes the first name, since RemovePort erases it; each removal emits PortsChanged.
void CAttachedPortControl::RemoveAllPorts() {
    while (!m_ids.empty())
        RemovePort(m_ids.begin()->first);
}

// The pointer aims into m_ports and is valid only until that port is removed.
const std::string* CAttachedPortControl::NameOf(int vspId) const {
    const auto port = m_ports.find(vspId);
    return port == m_ports.end() ? nullptr : &port->second.settings.PortName;
}

// Only the counters and queue figures of the fresh reply are kept; while unreachable, or when the
// reply lists no port, the last known view is returned.
std::optional<PortView> CAttachedPortControl::Port(int vspId) {
    const auto port = m_ports.find(vspId);
    if (port == m_ports.end())
        return std::nullopt;
    // The counters move all the time and are not told as events: they are asked for. The rows change only
    // with the events, never here, since a view may ask while the rows are being changed.
    if (Reachable()) {
        const QJsonObject reply = m_connection.Call(
            {{"command", "status"},
             {"names", QJsonArray{QString::fromStdString(port->second.settings.PortName)}}});
        const QJsonArray ports = reply.value("ports").toArray();
        if (std::optional<PortView> now =
                ports.isEmpty() ? std::nullopt : port_status_json::ReadStatus(ports.first().toObject())) {
            PortView& kept = port->second;
            kept.counters = now->counters;
            kept.portToNetQueued = now->portToNetQueued;
            kept.netToPortQueued = now->netToPortQueued;
            kept.inCount = now->inCount;
        }
    }
    return port->second;
}

std::vector<PortSettings> CAttachedPortControl::PortSettingsList() {
    std::vector<PortSettings> ports;
    for (const auto& [vspId, port] : m_ports)
        ports.push_back(port.settings);
    return ports;
}

// The error's port travels separately, so a message that begins with it is cut: port "port1" and
// message "port1: busy" give "busy". The refusal kind comes from the error code.
CommandResult CAttachedPortControl::ResultOf(const QJsonObject& reply) {
    if (reply.value("ok").toBool())
        return CommandResult::Done();
    const QJsonObject error = reply.value("error").toObject();
    const std::string port = error.value("port").toString().toStdString();
    QString text = error.value("message").toString();
    if (!port.empty() && text.startsWith(QString::fromStdString(port + ": ")))
        text = text.mid(static_cast<qsizetype>(port.size()) + 2);
    return CommandResult::Refused(RefusalOfCode(error.value("code").toString().toStdString()),
                                  message_json::Read(error, text), port);
}

CommandResult CAttachedPortControl::Request(QJsonObject request) {
    return ResultOf(m_connection.Call(std::move(request)));
}

CommandResult CAttachedPortControl::OnPorts(const char* command, const std::vector<std::string>& names,
                                            QJsonObject fields) {
    fields.insert("command", command);
    fields.insert("names", NameArray(names));
    return Request(std::move(fields));
}

// A vspId with no shown port is refused here with NoSuchPort, without asking the instance.
CommandResult CAttachedPortControl::OnPort(const char* command, int vspId, QJsonObject fields) {
    const std::string* name = NameOf(vspId);
    if (!name)
        return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::SelectPort);
    return OnPorts(command, {*name}, std::move(fields));
}

CommandResult CAttachedPortControl::CreatePort(const PortSettings& settings) {
    // Answered once the instance's job has made the port; the row comes with the watch's event.
    m_connection.Post({{"command", "add"}, {"port", SettingsObject(settings, true)}},
                      [this](const QJsonObject& reply) {
                          if (CommandResult result = ResultOf(reply); !result)
                              emit LateRefusal(result);
                      });
    // Done only means the request was posted; a refusal arrives later as LateRefusal.
    return CommandResult::Done();
}

CommandResult CAttachedPortControl::ModifyPort(int vspId, const PortSettings& settings) {
    const std::string* name = NameOf(vspId);
    if (!name)
        return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::SelectPort);
    return Request({{"command", "set"},
                    {"name", QString::fromStdString(*name)},
                    {"port", SettingsObject(settings, false)}});
}

// Posted like CreatePort: Done at once, a refusal later as LateRefusal, and the rows go with the
// watch's port_removed events.
CommandResult CAttachedPortControl::DeletePorts(const std::vector<std::string>& names) {
    m_connection.Post({{"command", "delete"}, {"names", NameArray(names)}}, [this](const QJsonObject& reply) {
        if (CommandResult result = ResultOf(reply); !result)
            emit LateRefusal(result);
    });
    return CommandResult::Done();
}

CommandResult CAttachedPortControl::StartPort(int vspId) {
    return OnPort("start", vspId);
}

CommandResult CAttachedPortControl::StopPort(int vspId) {
    return OnPort("stop", vspId);
}

CommandResult CAttachedPortControl::SetPortComment(int vspId, const std::string& comment) {
    const std::string* name = NameOf(vspId);
    if (!name)
        return CommandResult::Refused(CommandRefusal::NoSuchPort, MessageId::SelectPort);
    return Request({{"command", "set"},
                    {"name", QString::fromStdString(*name)},
                    {"port", QJsonObject{{"comment", QString::fromStdString(comment)}}}});
}

CommandResult CAttachedPortControl::ResetCounters(int vspId) {
    return OnPort("reset_counters", vspId);
}

// Clearing names only the first port; second is used only when a pair is made.
CommandResult CAttachedPortControl::SetBypassPair(bool make, const std::string& first,
                                                  const std::string& second) {
    if (make)
        return OnPorts("bypass", {first, second});
    return Request({{"command", "bypass_clear"}, {"name", QString::fromStdString(first)}});
}

CommandResult CAttachedPortControl::SetLogFiles(bool on, const std::string& portName) {
    return OnPorts("log", {portName}, {{"on", on}});
}

CommandResult CAttachedPortControl::SetStrictBaudrate(bool on, const std::string& portName) {
    return OnPorts("baud_emulation", {portName}, {{"on", on}});
}

// The request and the file descriptor go out together through Post; the "descriptor" field marks
// that a file comes with it, and done gets the reply.
void CAttachedPortControl::RunFileJob(const char* command, int file, QJsonObject fields,
                                      CApiConnection::ReplyHandler done) {
    fields.insert("command", command);
    fields.insert("descriptor", true);
    m_connection.Post(std::move(fields), file, std::move(done));
}

// ExitFinished is queued, so it is emitted after the caller has returned rather than within this
// call.
bool CAttachedPortControl::EndWithWindow() {
    // The instance and its ports go on; only the window ends.
    m_reattach.stop();
    m_connection.Close();
    QMetaObject::invokeMethod(this, &CPortControl::ExitFinished, Qt::QueuedConnection);
    return true;
}
