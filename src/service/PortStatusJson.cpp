// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortStatusJson.h"

#include "CVSPDataEx.h"
#include "PortDevice.h"
#include "PortJson.h"
#include "PortStatus.h"
#include "PortView.h"

#include <QJsonValue>

namespace port_status_json {

QJsonObject Link(const PortStatus& status) {
    // Gives null when the value is absent, so an empty peer or an error of 0 reads as null rather
    // than "" or 0.
    const auto orNull = [](const auto& value, bool present) {
        return present ? QJsonValue(value) : QJsonValue();
    };
    return QJsonObject{{"state", LinkStatusCode(status.link)},
                       {"text", QString::fromStdString(LinkText(status))},
                       {"peer", orNull(QString::fromStdString(status.peer), !status.peer.empty())},
                       {"error", orNull(status.error, status.error != 0)}};
}

QJsonValue Application(CVSPDataEx& port) {
    PortDevice* device = port.Device();
    // No device, or a device that is not open, means no program holds the port: null.
    if (!device || !device->IsOpened())
        return QJsonValue::Null;
    // Without the list's emulation mark: the socket tells emulation as a setting of its own.
    const std::string settings =
        SerialSettingsText(true, 0, device->GetBaudRate(), device->GetParity(), device->GetDataBits(),
                           device->GetStopBits(), device->GetFlowControl());
    // The process id, name and line settings of the program that has the port open.
    return QJsonObject{{"pid", device->GetProgramId()},
                       {"program", QString::fromStdString(device->GetProgramName())},
                       {"settings", QString::fromStdString(settings)}};
}

QJsonValue TlsStatus(const CVSPDataEx& port) {
    // The checks go from broadest to narrowest: no TLS gives null, a server whose TLS setup fails
    // says so, any other side that is not a client is simply encrypted, and only a client is told
    // about verifying the server.
    if (!port.SSLUse)
        return QJsonValue::Null;
    if (port.IsServer() && !port.Side().tlsServerProblem.empty())
        return QString::fromStdString("every handshake fails: " + port.Side().tlsServerProblem);
    if (port.VspMode != PortMode::TcpClient)
        return QStringLiteral("encrypted");
    if (!port.VerifiesServer())
        return QStringLiteral("encrypted, not authenticated: the server's certificate is not verified");
    if (!port.Side().tlsServerRefused.empty())
        return QString::fromStdString("the server's certificate is refused: " + port.Side().tlsServerRefused);
    // SystemTrustStore marks the system's store; any other value is the path of a CA file.
    const std::string trust =
        port.TlsTrust == SystemTrustStore ? "the system's trust store" : "the CA file " + port.TlsTrust;
    return QString::fromStdString("encrypted and authenticated: the server's certificate is verified for \"" +
                                  port.ServerNameToVerify() + "\" against " + trust);
}

QJsonObject Status(CVSPDataEx& port) {
    // The settings object, with the running state, link, TLS, program, counters and buffers added
    // under keys of their own.
    QJsonObject status = port_json::Settings(port);
    status.insert("running", port.VspState() != VSP_STOP);
    status.insert("link", Link(port.ShownStatus()));
    status.insert("tls_status", TlsStatus(port));
    status.insert("application", Application(port));
    // A JSON number holds every count below 2^53 exactly: 9 PB through one port.
    const ByteCounters& counted = port.Side().counters;
    status.insert("counters", QJsonObject{{"port_read", static_cast<qint64>(counted.portRead)},
                                          {"net_sent", static_cast<qint64>(counted.netSent)},
                                          {"net_received", static_cast<qint64>(counted.netReceived)},
                                          {"port_written", static_cast<qint64>(counted.portWritten)}});
    // in_count is 0 when the port has no device.
    PortDevice* device = port.Device();
    status.insert("buffers", QJsonObject{{"port_to_net", port.Side().PortToNetQueued()},
                                         {"net_to_port", port.Side().NetToPortQueued()},
                                         {"in_count", device ? device->GetInCount() : 0}});
    return status;
}

namespace {

std::optional<LinkStatus> LinkStatusOfCode(const QString& code) {
    // Finds the status whose code is the text; a code not in this list gives nothing, and
    // ReadStatus then refuses the whole object.
    for (LinkStatus link :
         {LinkStatus::Stopped, LinkStatus::NotConnected, LinkStatus::Connecting, LinkStatus::Handshake,
          LinkStatus::Listening, LinkStatus::Connected, LinkStatus::Failed})
        if (code == QLatin1String(LinkStatusCode(link)))
            return link;
    return std::nullopt;
}

// The link text split again into its label and detail.
void ReadLinkText(const std::string& text, PortStatus& status) {
    // The first label whose text begins the line wins, so this order decides between labels when
    // one label's text begins another's; the rest of the line is the detail.
    for (LinkLabel label :
         {LinkLabel::NotConnected, LinkLabel::SslConnected, LinkLabel::Connected, LinkLabel::Connecting,
          LinkLabel::SslListening, LinkLabel::Listening, LinkLabel::SslConnecting}) {
        const std::string shown = LinkLabelText(label);
        if (text.compare(0, shown.size(), shown) == 0) {
            status.label = label;
            status.detail = text.substr(shown.size());
            return;
        }
    }
    // No label matched: the whole line is the detail and the label is left as it was.
    status.detail = text;
}

uint64_t Count(const QJsonObject& counters, const char* key) {
    // A missing key or a non-number counts as 0.
    return static_cast<uint64_t>(counters.value(QLatin1String(key)).toInteger());
}

} // namespace

std::optional<PortView> ReadStatus(const QJsonObject& status) {
    PortView view;
    // Read refuses a field of the wrong type, and a status without a name is refused too.
    if (port_json::Read(status, view.settings).IsRefused() || view.settings.PortName.empty())
        return std::nullopt;

    const QJsonObject link = status.value("link").toObject();
    const std::optional<LinkStatus> state = LinkStatusOfCode(link.value("state").toString());
    if (!state)
        return std::nullopt;
    view.running = status.value("running").toBool();
    view.status.link = *state;
    ReadLinkText(link.value("text").toString().toStdString(), view.status);
    view.status.peer = link.value("peer").toString().toStdString();
    view.status.error = link.value("error").toInt();
    // Stopped, not connected and failed count as closed; connecting, handshake, listening and
    // connected do not.
    view.linkClosed =
        *state == LinkStatus::NotConnected || *state == LinkStatus::Failed || *state == LinkStatus::Stopped;

    const QJsonObject application = status.value("application").toObject();
    view.lineSettings = application.value("settings").toString().toStdString();
    view.program = application.value("program").toString().toStdString();
    // A port that is not running takes image 3 whatever else holds; a running one with an
    // application takes 2; otherwise 4 when Bypass is set, else 0.
    if (!view.running)
        view.status.portImage = 3;
    else if (!application.isEmpty())
        view.status.portImage = 2;
    else
        view.status.portImage = view.settings.Bypass ? 4 : 0;
    // Not running again comes first with 3; then a failed link takes 1, a connected one 2, and
    // every other state 0.
    if (!view.running)
        view.status.linkImage = 3;
    else if (*state == LinkStatus::Failed)
        view.status.linkImage = 1;
    else
        view.status.linkImage = *state == LinkStatus::Connected ? 2 : 0;

    const QJsonObject counters = status.value("counters").toObject();
    view.counters = {Count(counters, "port_read"), Count(counters, "net_sent"),
                     Count(counters, "net_received"), Count(counters, "port_written")};
    const QJsonObject buffers = status.value("buffers").toObject();
    // Missing buffer counts read as 0.
    view.portToNetQueued = buffers.value("port_to_net").toInt();
    view.netToPortQueued = buffers.value("net_to_port").toInt();
    view.inCount = buffers.value("in_count").toInt();
    return view;
}

} // namespace port_status_json
