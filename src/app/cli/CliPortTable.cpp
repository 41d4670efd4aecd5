// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliPortTable.h"

#include "CVSPDataBasic.h"
#include "CliOutput.h"

#include <QStringList>

#include <cstdio>

namespace cli_port_table {

namespace {

// A value that is not a string gives an empty text.
std::string Text(const QJsonValue& value) {
    return value.toString().toStdString();
}

std::string HostAndPort(const QString& host, int port) {
    return HostPortText(host.toStdString(), port);
}

std::string ModeText(const QJsonObject& port) {
    const QString mode = port.value("mode").toString();
    if (mode == "tcp_client")
        return "TCP client";
    if (mode == "tcp_server")
        return port.value("ipv6").toBool() ? "TCP server IPv6" : "TCP server";
    if (mode == "udp")
        return "UDP";
    // An unknown mode is shown as it stands, and a missing one as an empty cell.
    return mode.toStdString();
}

std::string EndpointText(const QJsonObject& port) {
    const QString mode = port.value("mode").toString();
    // Both texts are built for every mode. A server shows its listen address, UDP shows both, and
    // a client or any other mode shows the peer.
    const std::string peer =
        "-> " + HostAndPort(port.value("host").toString(), port.value("host_port").toInt());
    const std::string local =
        "<- " + HostAndPort(port.value("local_address").toString(), port.value("local_port").toInt());
    if (mode == "tcp_server")
        return local;
    if (mode == "udp")
        return peer + " " + local;
    return peer;
}

std::string OptionsText(const QJsonObject& port) {
    QStringList options;
    const struct {
        const char* field;
        const char* text;
    } switches[] = {{"tls", "TLS"},
                    {"rfc2217", "RFC 2217"},
                    {"sync", "sync"},
                    {"baud_emulation", "baud emulation"},
                    {"log", "log"}};
    // Only an explicit false counts, so a port without "enabled" is not shown as disabled;
    // "keep_alive" is treated the same way.
    if (port.value("enabled") == QJsonValue(false))
        options << "disabled";
    for (const auto& entry : switches)
        if (port.value(entry.field).toBool())
            options << entry.text;
    if (port.value("keep_alive") == QJsonValue(false))
        options << "no keep-alive";
    // A null or missing far_end shows nothing.
    if (port.value("far_end").isString())
        options << "far end " + port.value("far_end").toString();
    if (port.value("bypass_partner").isString())
        options << "bypass " + port.value("bypass_partner").toString();
    // The entries are joined without spaces: TLS and log give "TLS,log"; a port with none of them
    // gives "-".
    return options.isEmpty() ? "-" : options.join(",").toStdString();
}

std::string StateText(const QJsonObject& port) {
    const QJsonObject link = port.value("link").toObject();
    const QString text = link.value("text").toString();
    // The link's text is preferred, and its state is the fallback.
    return (text.isEmpty() ? link.value("state").toString() : text).toStdString();
}

std::string OrDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

} // namespace

void PrintList(const QJsonArray& ports, bool live) {
    std::vector<std::string> heading = {"NAME", "MODE", "PEER / LISTEN", "OPTIONS"};
    // STATE comes before COMMENT only when live, and the rows below push their cells in the same
    // order.
    if (live)
        heading.push_back("STATE");
    heading.push_back("COMMENT");
    cli_output::Table table(heading);
    for (const QJsonValue& value : ports) {
        const QJsonObject port = value.toObject();
        std::vector<std::string> row = {Text(port.value("name")), ModeText(port), EndpointText(port),
                                        OptionsText(port)};
        if (live)
            row.push_back(OrDash(StateText(port)));
        // An empty comment stays empty, not "-"; Print trims the padding left before it.
        row.push_back(Text(port.value("comment")));
        table.Add(row);
    }
    table.Print();
}

void PrintStatus(const QJsonArray& ports) {
    cli_output::Table table({"NAME", "STATE", "PEER", "APPLICATION", "SETTINGS", "PORT>NET", "NET>PORT"});
    for (const QJsonValue& value : ports) {
        const QJsonObject port = value.toObject();
        const QJsonObject application = port.value("application").toObject();
        const QJsonObject counters = port.value("counters").toObject();
        // "-" when no application holds the port; otherwise the pid and the program, as "4711
        // prog".
        const std::string holder = application.isEmpty() ? "-"
                                                         : std::to_string(application.value("pid").toInt()) +
                                                               " " + Text(application.value("program"));
        // A missing counter reads as 0. PORT>NET pairs port_read with net_sent, and NET>PORT pairs
        // net_received with port_written, as "120/118".
        const auto bytes = [&counters](const char* first, const char* second) {
            return std::to_string(counters.value(first).toInteger()) + "/" +
                   std::to_string(counters.value(second).toInteger());
        };
        table.Add({Text(port.value("name")), OrDash(StateText(port)),
                   OrDash(Text(port.value("link").toObject().value("peer"))), holder,
                   OrDash(Text(application.value("settings"))), bytes("port_read", "net_sent"),
                   bytes("net_received", "port_written")});
    }
    table.Print();
    // The TLS lines come after the table, outside its columns, one for each port with a
    // "tls_status" string.
    for (const QJsonValue& value : ports) {
        const QJsonObject port = value.toObject();
        if (port.value("tls_status").isString())
            std::printf("%s TLS: %s\n", Text(port.value("name")).c_str(),
                        Text(port.value("tls_status")).c_str());
    }
}

std::string EventLine(const QJsonObject& event) {
    // The time and the event are always written, and an empty name becomes "-".
    std::string line = Text(event.value("time")) + " " + OrDash(Text(event.value("name"))) + " " +
                       Text(event.value("event"));
    // These fields are added in this fixed order, each only when it is a non-empty string.
    for (const char* field : {"job", "outcome", "state", "text", "peer", "program"})
        if (event.value(field).isString() && !event.value(field).toString().isEmpty())
            line += " " + Text(event.value(field));
    // JSON numbers are doubles, so the pid is added only when it was sent as a number.
    if (event.value("pid").isDouble())
        line += " pid " + std::to_string(event.value("pid").toInt());
    return line;
}

} // namespace cli_port_table
