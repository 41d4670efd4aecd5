// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrometheusMetrics.h"

#include "CLinkStatistics.h"
#include "CPortEngine.h"
#include "CVSPDataEx.h"
#include "PortStatus.h"

#include <array>
#include <cstdint>
#include <vector>

namespace prometheus_metrics {
namespace {

// Every state a port's link is told in, so that each port has a sample of each.
constexpr std::array<LinkStatus, 7> LinkStates = {
    LinkStatus::Stopped,   LinkStatus::NotConnected, LinkStatus::Connecting, LinkStatus::Handshake,
    LinkStatus::Listening, LinkStatus::Connected,    LinkStatus::Failed};

// Escapes a label value for the text format: a backslash, a double quote and a newline become
// two-character escapes, and every other byte passes unchanged. For example, a port named a"b
// gives a\"b.
QByteArray LabelValue(const std::string& text) {
    QByteArray escaped;
    for (const char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// Collects one metric family's text. The HELP and TYPE lines are written once, and each Add
// appends one sample line after them, so every family prints as a single block no matter which
// port added the sample.
class Family {
public:
    Family(const char* name, const char* type, const char* help) : m_name(name) {
        m_text = QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    // `labels` is the inside of the braces, already escaped, or empty.
    void Add(const QByteArray& labels, uint64_t value) { Add(labels, QByteArray::number(value)); }
    // Appends "name{labels} value" or, when no labels are given, "name value". For example,
    // Add("port=\"x\"", 1) appends tolvex_port_link_up{port="x"} 1.
    void Add(const QByteArray& labels, const QByteArray& value) {
        m_text += m_name;
        if (!labels.isEmpty())
            m_text += '{' + labels + '}';
        m_text += ' ' + value + '\n';
    }
    const QByteArray& Text() const { return m_text; }

private:
    QByteArray m_name;
    QByteArray m_text;
};

} // namespace

// Builds each per-port family in one pass over the listed port names, then the three totals, and
// joins them all into one text.
QByteArray Text(CPortEngine& engine) {
    Family bytes("tolvex_port_bytes_total", "counter",
                 "Bytes that passed the port: to_network from its application to the network, to_application "
                 "back.");
    Family linkUp("tolvex_port_link_up", "gauge",
                  "1 while the port's link carries data (connected, or UDP open).");
    Family linkState("tolvex_port_link_state", "gauge",
                     "1 for the state the port's link is in, 0 for the others.");
    Family connects("tolvex_port_connects_total", "counter", "Connections the port's link made or accepted.");
    Family failures("tolvex_port_link_failures_total", "counter", "Failures of the port's link, by kind.");
    Family lastChange("tolvex_port_last_change_timestamp_seconds", "gauge",
                      "When the port's link state last changed, in seconds since the epoch.");
    Family application("tolvex_port_application_open", "gauge",
                       "1 while an application holds the port open.");
    Family queued("tolvex_port_queue_bytes", "gauge",
                  "Bytes waiting in the port's queues: to_network for the link, to_application for the "
                  "application.");
    uint64_t ports = 0, linksUp = 0, applications = 0;
    const CLinkStatistics& statistics = engine.LinkStatistics();
    for (const std::string& name : engine.ListedPortNames()) {
        CVSPDataEx* port = engine.FindByPortName(name);
        // A listed name with no port behind it adds no samples and is left out of the totals.
        if (!port)
            continue;
        ++ports;
        const QByteArray label = "port=\"" + LabelValue(name) + '"';
        bytes.Add(label + ",direction=\"to_network\"", port->Side().counters.netSent);
        bytes.Add(label + ",direction=\"to_application\"", port->Side().counters.portWritten);
        const LinkStatus state = port->ShownStatus().link;
        // Only Connected counts as up; Listening, Handshake and the other states count as down.
        const bool up = state == LinkStatus::Connected;
        linksUp += up ? 1 : 0;
        linkUp.Add(label, up ? 1 : 0);
        // Each port gets one sample for each of the seven states: 1 for its current state and 0
        // for the rest. This keeps a port's set of series the same whatever state it is in.
        for (const LinkStatus each : LinkStates)
            linkState.Add(label + ",state=\"" + LinkStatusCode(each) + '"', state == each ? 1 : 0);
        // A port without statistics gets no connects, failures or last-change samples. If no port
        // has statistics, those families print only their header lines.
        if (const CLinkStatistics::PortLinkStatistics* figures = statistics.Of(port->VspId)) {
            connects.Add(label, figures->connects);
            // A failure kind missing from the port's map is reported as 0, so every kind in
            // FailureKinds has a sample.
            for (const char* kind : CLinkStatistics::FailureKinds) {
                const auto count = figures->failures.find(kind);
                failures.Add(label + ",kind=\"" + kind + '"',
                             count == figures->failures.end() ? 0 : count->second);
            }
            // Milliseconds become seconds with three decimals; for example, 12345 ms is printed as
            // 12.345.
            lastChange.Add(label,
                           QByteArray::number(static_cast<double>(figures->lastChangeMs) / 1000.0, 'f', 3));
        }
        const bool opened = port->IsOpened();
        applications += opened ? 1 : 0;
        application.Add(label, opened ? 1 : 0);
        queued.Add(label + ",queue=\"to_network\"", port->Side().portToNetQueue.TotalBytes());
        queued.Add(label + ",queue=\"to_application\"", port->Side().netToPortQueue.TotalBytes());
    }
    // The totals are only known once the loop has finished, but the list below prints them first.
    Family portCount("tolvex_ports", "gauge", "Ports of the running Tolvex.");
    portCount.Add({}, ports);
    Family linkCount("tolvex_links_up", "gauge", "Ports whose link carries data.");
    linkCount.Add({}, linksUp);
    Family applicationCount("tolvex_applications", "gauge", "Ports an application holds open.");
    applicationCount.Add({}, applications);
    QByteArray text;
    // This list sets the order of the families in the output.
    for (const Family* family : {&portCount, &linkCount, &applicationCount, &bytes, &linkUp, &linkState,
                                 &connects, &failures, &lastChange, &application, &queued})
        text += family->Text();
    return text;
}

} // namespace prometheus_metrics
