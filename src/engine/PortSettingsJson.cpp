/*
 * Converts a port's settings between the control socket's JSON object and the stored CVSPDataBasic
 * fields. Write emits every field at once. Read walks the request's keys and looks each one up in
 * a table of per-field readers built once. Each reader checks the type and range and stores the
 * value into a scratch copy of the port. Only after every key has passed, and any new name is
 * usable, is the scratch configuration copied back, so a refused request leaves the port as it
 * was. Each refusal carries "bad_request" for an unknown field or a wrong type, or "out_of_range"
 * for a bad value, with a message naming the field.
 */
#include "PortSettingsJson.h"

#include "CVSPDataBasic.h"
#include "PortName.h"

#include <QJsonValue>

#include <arpa/inet.h>
#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace port_settings_json {
namespace {

struct Mode {
    const char* name;
    int value;
};
// These are the only mode names. ReadMode accepts no others, and ModeName maps any other stored
// value to tcp_client.
constexpr std::array<Mode, 3> Modes{
    {{"tcp_client", vsp_mode::TcpClient}, {"tcp_server", vsp_mode::TcpServer}, {"udp", vsp_mode::Udp}}};
// Far-end parity letters in the order of their stored values 1 to 5.
constexpr const char* ParityLetters = "NOEMS";

Refusal BadType(const QString& field, const char* expected) {
    return {"bad_request", "\"" + field.toStdString() + "\" must be " + expected + "."};
}

Refusal OutOfRange(const QString& field, const std::string& what) {
    return {"out_of_range", "\"" + field.toStdString() + "\" " + what + "."};
}

// Accepts 8.0 and refuses 8.5, since JSON has no separate integer type. A string such as "8" fails
// isDouble.
bool IsWholeNumber(const QJsonValue& value) {
    return value.isDouble() && std::trunc(value.toDouble()) == value.toDouble();
}

Refusal ReadText(const QString& field, const QJsonValue& value, std::string& into) {
    if (!value.isString())
        return BadType(field, "a string");
    const QByteArray text = value.toString().toUtf8();
    // The limit counts UTF-8 bytes, not characters: 128 two-byte letters make 256 bytes and are
    // refused. A NUL would cut the text short where it is passed on as a C string, as the host is
    // passed to inet_pton.
    if (text.size() > MaxTextBytes || text.contains('\0'))
        return OutOfRange(field, "is longer than " + std::to_string(MaxTextBytes) + " bytes or holds a NUL");
    into = text.toStdString();
    return {};
}

Refusal ReadNetPort(const QString& field, const QJsonValue& value, int32_t& into) {
    if (!IsWholeNumber(value))
        return BadType(field, "a whole number");
    const double number = value.toDouble();
    // Port 0 is refused. The bounds are checked on the double before the cast, so 70000 or 1e20
    // never reaches int32_t.
    if (number < 1 || number > 65535)
        return OutOfRange(field, "must be 1 to 65535");
    into = static_cast<int32_t>(number);
    return {};
}

Refusal ReadSwitch(const QString& field, const QJsonValue& value, int32_t& into) {
    if (!value.isBool())
        return BadType(field, "true or false");
    // Stored as 1 or 0. Write reads only 1 back as true.
    into = value.toBool() ? 1 : 0;
    return {};
}

Refusal ReadMode(const QString& field, const QJsonValue& value, int32_t& into) {
    if (!value.isString())
        return BadType(field, "a string");
    for (const Mode& mode : Modes) {
        // Matching is exact and case-sensitive, so "TCP_client" is refused.
        if (value.toString() == QLatin1String(mode.name)) {
            into = mode.value;
            return {};
        }
    }
    return OutOfRange(field, "must be tcp_client, tcp_server or udp");
}

Refusal ReadFarEnd(const QString& field, const QJsonValue& value, CVSPDataBasic& port) {
    // null clears both values to 0, which Write shows as null again.
    if (value.isNull()) {
        port.FarEndDataBits = port.FarEndParity = 0;
        return {};
    }
    if (!value.isString())
        return BadType(field, "a string or null");
    const QString text = value.toString();
    const std::string letters = ParityLetters;
    // Only a two-character text is parsed. "7e" gives bits 7 and parity 'E', found at index 2.
    // "7", "7E1" and "x7" all fail.
    const std::size_t parity =
        text.size() == 2 ? letters.find(text.at(1).toUpper().toLatin1()) : std::string::npos;
    const int bits = text.size() == 2 ? text.at(0).digitValue() : -1;
    if (!IsFarEndDataBits(bits) || parity == std::string::npos)
        return OutOfRange(field, "must be data bits 5 to 8 and parity N, O, E, M or S (\"7E\")");
    port.FarEndDataBits = bits;
    // Plus one because 0 means no far-end setting: N is stored as 1, E as 3 and S as 5.
    port.FarEndParity = static_cast<int32_t>(parity) + 1;
    return {};
}

using FieldReader = std::function<Refusal(const QString&, const QJsonValue&, CVSPDataBasic&)>;

const std::map<QString, FieldReader>& Fields() {
    // Built once, on first use. The keys are exactly the fields Read accepts, so a field added
    // here becomes settable through the socket.
    static const std::map<QString, FieldReader> fields{
        {"name", [](auto& f, auto& v, auto& p) { return ReadText(f, v, p.PortName); }},
        {"mode", [](auto& f, auto& v, auto& p) { return ReadMode(f, v, p.VspMode); }},
        {"host",
         [](auto& f, auto& v, auto& p) {
             Refusal refusal = ReadText(f, v, p.PeerName);
             // A host name is looked up by the link itself; only an address literal is kept as the
             // stored address, since no lookup may wait on the event loop.
             in_addr address{};
             // PeerIp holds the address as inet_pton gives it, in network byte order, only when
             // the text is a dotted IPv4 literal. A host name, an IPv6 literal or a refused text
             // leaves 0.
             p.PeerIp = !refusal.IsRefused() && inet_pton(AF_INET, p.PeerName.c_str(), &address) == 1
                            ? address.s_addr
                            : 0;
             return refusal;
         }},
        {"host_port", [](auto& f, auto& v, auto& p) { return ReadNetPort(f, v, p.PeerPort); }},
        {"local_address", [](auto& f, auto& v, auto& p) { return ReadText(f, v, p.LocalAddr); }},
        {"local_port", [](auto& f, auto& v, auto& p) { return ReadNetPort(f, v, p.LocalPort); }},
        {"ipv6", [](auto& f, auto& v, auto& p) { return ReadSwitch(f, v, p.TcpServerType); }},
        {"tls", [](auto& f, auto& v, auto& p) { return ReadSwitch(f, v, p.SSLUse); }},
        {"rfc2217", [](auto& f, auto& v, auto& p) { return ReadSwitch(f, v, p.TelComUse); }},
        {"sync", [](auto& f, auto& v, auto& p) { return ReadSwitch(f, v, p.Sync); }},
        {"baud_emulation", [](auto& f, auto& v, auto& p) { return ReadSwitch(f, v, p.StrictBaudrate); }},
        {"log",
         [](auto& f, auto& v, auto& p) {
             Refusal refusal = ReadSwitch(f, v, p.LogData);
             // One switch sets both logs, and Write reports true only when both are on.
             p.LogSystem = p.LogData;
             return refusal;
         }},
        {"far_end", [](auto& f, auto& v, auto& p) { return ReadFarEnd(f, v, p); }},
        {"comment", [](auto& f, auto& v, auto& p) { return ReadText(f, v, p.PortComments); }},
    };
    return fields;
}

QString ModeName(int value) {
    for (const Mode& mode : Modes)
        if (mode.value == value)
            return QLatin1String(mode.name);
    // An unknown stored mode is written as tcp_client, so Write never emits a mode that ReadMode
    // would refuse.
    return QStringLiteral("tcp_client");
}

} // namespace

QJsonObject Write(const CVSPDataBasic& port) {
    QJsonValue farEnd;
    // Only a pair that passes both checks is written, e.g. bits 7 and stored parity 3 give "7E"
    // through ParityLetters[2]. Anything else, 0 included, stays JSON null, the same null
    // ReadFarEnd accepts.
    if (IsFarEndDataBits(port.FarEndDataBits) && IsFarEndParity(port.FarEndParity))
        farEnd = QString::number(port.FarEndDataBits) + QLatin1Char(ParityLetters[port.FarEndParity - 1]);
    return QJsonObject{
        {"name", QString::fromStdString(port.PortName)},
        {"mode", ModeName(port.VspMode)},
        {"host", QString::fromStdString(port.PeerName)},
        {"host_port", port.PeerPort},
        {"local_address", QString::fromStdString(port.LocalAddr)},
        {"local_port", port.LocalPort},
        {"ipv6", port.TcpServerType == 1},
        {"tls", port.SSLUse == 1},
        {"rfc2217", port.TelComUse == 1},
        {"sync", port.Sync == 1},
        {"baud_emulation", port.StrictBaudrate == 1},
        {"log", port.LogData == 1 && port.LogSystem == 1},
        {"far_end", farEnd},
        {"comment", QString::fromStdString(port.PortComments)},
        {"bypass_partner", port.Bypass == 1 ? QJsonValue(QString::fromStdString(port.BypassPortName))
                                            : QJsonValue(QJsonValue::Null)},
    };
}

Refusal Read(const QJsonObject& object, bool nameAllowed, CVSPDataBasic& port) {
    // Reading into a copy means the first failing field returns while the port is still untouched.
    CVSPDataBasic scratch;
    scratch.CopyConfiguration(port);
    for (auto field = object.begin(); field != object.end(); ++field) {
        const auto reader = Fields().find(field.key());
        // A "name" key where names are not allowed gets the same unknown-field message as a key
        // the table lacks.
        if (reader == Fields().end() || (field.key() == QLatin1String("name") && !nameAllowed))
            return {"bad_request", "Unknown field \"" + field.key().toStdString() + "\"."};
        if (Refusal refusal = reader->second(field.key(), field.value(), scratch); refusal.IsRefused())
            return refusal;
    }
    // The name is judged only when the object sets it, and only after every field has been read.
    if (object.contains(QLatin1String("name")) && !IsSafePortName(scratch.PortName))
        return OutOfRange(QStringLiteral("name"), "is not a usable port name");
    // Copies back only the configuration, the same part that was copied into the scratch port.
    port.CopyConfiguration(scratch);
    return {};
}

} // namespace port_settings_json
