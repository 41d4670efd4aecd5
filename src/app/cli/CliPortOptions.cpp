// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliPortOptions.h"

#include "PortFields.h"
#include "PortJson.h"

#include <QJsonValue>

#include <charconv>
#include <optional>

namespace {

// The address stays empty when only PORT was given; ipv6 is set only by the bracketed form.
struct Endpoint {
    std::string address;
    int port = 0;
    bool ipv6 = false;
};

std::optional<int> NetPort(const std::string& text) {
    int port = 0;
    // from_chars must take the whole text: "4001x", "", " 4001" and "+4001" fail, and "0", "-1"
    // and "65536" fall outside the range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// "HOST:PORT", "[IPV6]:PORT", or with `addressOptional` also "PORT".
std::optional<Endpoint> ReadEndpoint(const std::string& text, bool addressOptional) {
    Endpoint endpoint;
    std::string port = text;
    if (text.starts_with('[')) {
        // The bracket must be followed by a colon: "[::1]:4001" gives address "::1" and port
        // "4001". "[::1]" fails, and so does "[]:4001", whose close is at 1.
        const std::size_t close = text.find("]:");
        if (close == std::string::npos || close == 1)
            return std::nullopt;
        endpoint.address = text.substr(1, close - 1);
        endpoint.ipv6 = true;
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        endpoint.address = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (endpoint.address.empty() || endpoint.address.find(':') != std::string::npos)
            return std::nullopt;
    } else if (!addressOptional) {
        return std::nullopt;
    }
    const std::optional<int> number = NetPort(port);
    if (!number)
        return std::nullopt;
    endpoint.port = *number;
    return endpoint;
}

// The listen address as the store keeps it: every address of the family is the empty one.
QString ListenAddress(const Endpoint& endpoint) {
    // "[::]:4001" is stored with an empty address but keeps ipv6 true; any other address is kept
    // as written.
    if (endpoint.address == "::" || endpoint.address == "0.0.0.0")
        return {};
    return QString::fromStdString(endpoint.address);
}

} // namespace

const char* CliPortOptions::Help() {
    return "  --tcp-client HOST:PORT      a TCP client of the peer\n"
           "  --tcp-server [ADDR:]PORT    a TCP server; without ADDR on every address\n"
           "  --udp HOST:PORT             a UDP port sending to the peer, with\n"
           "  --local [ADDR:]PORT         the address and port it receives on\n"
           "                              (IPv6 addresses in brackets: [::1]:4001; a server on one is IPv6)\n"
           "  --tls, --rfc2217, --sync, --baud-emulation, --log\n"
           "                              switch TLS, Telnet COM Port Control, synchronisation, baud-rate\n"
           "                              emulation or both log files on; --no-tls and so on switch off\n"
           "  --no-keep-alive             TCP sockets without keep-alive; --keep-alive switches it on\n"
           "  --comment TEXT              the port's comment\n"
           "  --far-end 7E|none           the line format an RFC 2217 converter is asked for: data bits\n"
           "                              5 to 8 and parity N, O, E, M or S; none leaves the converter's "
           "own\n"
           "                              (only with --rfc2217)\n"
           "  --tls-trust system|CAFILE|''  what a TLS client verifies its server against: the system's\n"
           "                              trust store, a CA file given by its full path, or nothing\n"
           "                              ('', the default: encrypted but not authenticated)\n"
           "  --tls-server-name NAME      the name the server's certificate must carry; '' takes the host\n";
}

bool CliPortOptions::ReadMode(const std::string& option, CliArguments& arguments) {
    const bool client = option == "--tcp-client";
    const bool server = option == "--tcp-server";
    const bool udp = option == "--udp";
    // False only for options that are not one of these four. True means handled even when the
    // value was wrong, and the caller learns of that from the arguments.
    if (!client && !server && !udp && option != "--local")
        return false;
    const std::optional<std::string> value = arguments.ValueOf(option);
    // A missing value is already recorded by ValueOf.
    if (!value)
        return true;
    // The address may be left out for --tcp-server and --local, but not for --tcp-client or --udp.
    const std::optional<Endpoint> endpoint = ReadEndpoint(*value, server || !(client || udp));
    if (!endpoint) {
        arguments.Fail(option + (client || udp ? " takes HOST:PORT" : " takes [ADDR:]PORT") +
                       " (PORT 1 to 65535, an IPv6 address in brackets: [::1]:4001), not \"" + *value + "\"");
        return true;
    }
    if (client || udp) {
        // Each mode option counts, even a repeat; its keys overwrite the earlier ones, and
        // CheckNewPort refuses a count other than 1.
        ++m_modes;
        m_settings.insert("mode", client ? "tcp_client" : "udp");
        m_settings.insert("host", QString::fromStdString(endpoint->address));
        m_settings.insert("host_port", endpoint->port);
        return true;
    }
    if (server) {
        ++m_modes;
        m_settings.insert("mode", "tcp_server");
    } else {
        // --local is not a mode; it only fills the listen fields that a UDP port uses.
        m_local = true;
    }
    // --tcp-server and --local write the same keys, so the later of the two wins.
    m_settings.insert("ipv6", endpoint->ipv6);
    m_settings.insert("local_address", ListenAddress(*endpoint));
    m_settings.insert("local_port", endpoint->port);
    return true;
}

bool CliPortOptions::Read(const std::string& option, CliArguments& arguments) {
    if (ReadMode(option, arguments))
        return true;
    const bool negated = option.starts_with("--no-");
    // A negation is known only by its prefix: "--no-tls" looks up "--tls".
    const port_fields::Field* field = port_fields::ByOption(negated ? "--" + option.substr(5) : option);
    if (field == nullptr)
        return false;
    switch (field->json) {
    case port_fields::JsonForm::Switch:
    case port_fields::JsonForm::BothLogs:
        // "--tls=yes" fails in NoValueFor and stores nothing; otherwise the plain form stores true
        // and "--no-" stores false.
        if (arguments.NoValueFor(option))
            m_settings.insert(field->jsonKey, !negated);
        return true;
    case port_fields::JsonForm::Text:
        if (negated)
            return false;
        if (const std::optional<std::string> text = arguments.ValueOf(option))
            m_settings.insert(field->jsonKey, QString::fromStdString(*text));
        return true;
    case port_fields::JsonForm::FarEnd:
        if (!negated)
            ReadFarEnd(option, arguments);
        // "--no-far-end" likewise returns false.
        return !negated;
    default:
        // A field of any other form cannot be set from these options.
        return false;
    }
}

void CliPortOptions::ReadFarEnd(const std::string& option, CliArguments& arguments) {
    const std::optional<std::string> text = arguments.ValueOf(option);
    if (!text)
        return;
    uint8_t dataBits = 0;
    uint8_t parity = 0;
    // "none" stores a JSON null, so the settings carry far_end even then.
    if (*text == "none")
        m_settings.insert("far_end", QJsonValue(QJsonValue::Null));
    else if (port_json::ReadFarEnd(QString::fromStdString(*text), dataBits, parity))
        m_settings.insert("far_end", QString::fromStdString(*text).toUpper());
    else
        arguments.Fail("--far-end takes data bits 5 to 8 and parity N, O, E, M or S (7E), or none, not \"" +
                       *text + "\"");
}

bool CliPortOptions::CheckNewPort(CliArguments& arguments) const {
    // Zero modes fail here, and so do two, such as --tcp-client with --udp, or --udp given twice.
    if (m_modes != 1)
        return arguments.Fail("give one of --tcp-client, --tcp-server and --udp");
    const QString mode = m_settings.value("mode").toString();
    // With exactly one mode counted, "mode" is the one given.
    if (mode == "udp" && !m_local)
        return arguments.Fail("--udp needs --local [ADDR:]PORT");
    if (mode != "udp" && m_local)
        return arguments.Fail("--local goes with --udp");
    return true;
}
