// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortStatusJson.h"

#include "CVSPDataEx.h"
#include "PortDevice.h"
#include "PortJson.h"
#include "PortStatus.h"

namespace port_status_json {

QJsonObject Link(const PortStatus& status) {
    // An absent value becomes JSON null rather than an empty string or 0, so a client can test for
    // it.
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
    // Without an opened device no application holds the port, and the field is null.
    if (!device || !device->IsOpened())
        return QJsonValue::Null;
    // Without the list's emulation mark: the socket tells emulation as a setting of its own.
    const std::string settings =
        SerialSettingsText(true, 0, device->GetBaudRate(), device->GetParity(), device->GetDataBits(),
                           device->GetStopBits(), device->GetFlowControl());
    return QJsonObject{{"pid", device->GetProgramId()},
                       {"program", QString::fromStdString(device->GetProgramName())},
                       {"settings", QString::fromStdString(settings)}};
}

QJsonValue TlsStatus(const CVSPDataBasic& port) {
    if (!port.SSLUse)
        return QJsonValue::Null;
    // The order of the checks decides which one sentence is shown. A server's certificate problem
    // comes first, then modes other than TCP client, then verification being off, then a refused
    // server certificate.
    if (port.IsServer() && !port.TlsServerProblem.empty())
        return QString::fromStdString("every handshake fails: " + port.TlsServerProblem);
    if (port.VspMode != PortMode::TcpClient)
        return QStringLiteral("encrypted");
    if (!port.VerifiesServer())
        return QStringLiteral("encrypted, not authenticated: the server's certificate is not verified");
    if (!port.TlsServerRefused.empty())
        return QString::fromStdString("the server's certificate is refused: " + port.TlsServerRefused);
    const std::string trust =
        port.TlsTrust == SystemTrustStore ? "the system's trust store" : "the CA file " + port.TlsTrust;
    return QString::fromStdString("encrypted and authenticated: the server's certificate is verified for \"" +
                                  port.ServerNameToVerify() + "\" against " + trust);
}

QJsonObject Status(CVSPDataEx& port) {
    // Starts from the settings object, so the status carries every settings field, plus the
    // runtime fields added below.
    QJsonObject status = port_json::Settings(port);
    // Every state but VSP_STOP counts as running, a closed port included.
    status.insert("running", port.VspState != VSP_STOP);
    status.insert("link", Link(port.ShownStatus()));
    status.insert("tls_status", TlsStatus(port));
    status.insert("application", Application(port));
    // A JSON number holds every count below 2^53 exactly: 9 PB through one port.
    const ByteCounters& counted = port.Counters;
    // The casts to qint64 make QJsonValue use its 64-bit integer constructor, so counts past 2^31
    // are not cut short.
    status.insert("counters", QJsonObject{{"port_read", static_cast<qint64>(counted.portRead)},
                                          {"net_sent", static_cast<qint64>(counted.netSent)},
                                          {"net_received", static_cast<qint64>(counted.netReceived)},
                                          {"port_written", static_cast<qint64>(counted.portWritten)}});
    return status;
}

} // namespace port_status_json
