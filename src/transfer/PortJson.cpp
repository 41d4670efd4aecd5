// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortJson.h"

#include <QJsonValue>

#include <array>
#include <cstring>
#include <functional>

namespace port_json {

namespace {

// A mode's index here is its VspMode value: 0 is tcp_client, 1 tcp_server and 2 udp.
constexpr std::array<const char*, 3> ModeNames = {"tcp_client", "tcp_server", "udp"};
// Parity codes 1 to 5 map to these letters at code less one, so 3 gives 'E'. The hidden terminator
// at index 5 is what ReadFarEnd guards against.
constexpr const char ParityLetters[] = "NOEMS";

// An unknown mode still shows, as its number; for example, 7 gives "7".
QString ModeName(int mode) {
    if (mode >= 0 && mode < static_cast<int>(ModeNames.size()))
        return ModeNames[static_cast<std::size_t>(mode)];
    return QString::number(mode);
}

QJsonValue NameOrNull(bool present, const std::string& name) {
    return present ? QJsonValue(QString::fromStdString(name)) : QJsonValue(QJsonValue::Null);
}

// What a field takes, for the refusal of a value that does not fit.
struct Wanted {
    // A null code means the value was taken. Otherwise code and what form the refusal.
    const char* code = nullptr;
    const char* what = nullptr;
};
constexpr Wanted Taken{};
constexpr Wanted Boolean{BadRequest, "true or false"};
constexpr Wanted String{BadRequest, "a string"};

// Sets one field from its JSON value; what it takes when the value does not fit.
using FieldSetter = std::function<Wanted(const QJsonValue& value, CVSPDataBasic& port)>;

// Only JSON booleans are accepted, so 0 and 1 given as numbers are refused.
Wanted SetFlag(const QJsonValue& value, int32_t& field) {
    if (!value.isBool())
        return Boolean;
    field = value.toBool() ? 1 : 0;
    return Taken;
}

// One pointer-to-member setter serves every 0-or-1 flag field.
FieldSetter Flag(int32_t CVSPDataBasic::*field) {
    return [field](const QJsonValue& value, CVSPDataBasic& port) { return SetFlag(value, port.*field); };
}

FieldSetter Text(std::string CVSPDataBasic::*field) {
    return [field](const QJsonValue& value, CVSPDataBasic& port) {
        if (!value.isString())
            return String;
        port.*field = value.toString().toStdString();
        return Taken;
    };
}

FieldSetter NetPort(int32_t CVSPDataBasic::*field) {
    return [field](const QJsonValue& value, CVSPDataBasic& port) {
        // A value that is not a number gives -1, but isDouble refuses it first. A fraction such as
        // 80.5 fails the whole-number test.
        const double number = value.toDouble(-1);
        if (!value.isDouble() || number != static_cast<int>(number))
            return Wanted{BadRequest, "a whole number"};
        // For example, 0 and 70000 are whole numbers but are refused as out of range.
        if (number < 1 || number > 65535)
            return Wanted{OutOfRange, "1 to 65535"};
        port.*field = static_cast<int32_t>(number);
        return Taken;
    };
}

struct Field {
    const char* name;
    FieldSetter set;
};

// The table is built once, on first use. Apply looks each key up in it by name.
const std::array<Field, 15>& Fields() {
    static const std::array<Field, 15> fields = {{
        {"name", Text(&CVSPDataBasic::PortName)},
        {"mode",
         [](const QJsonValue& value, CVSPDataBasic& port) {
             // Only the three mode names are accepted, so a numeric mode is refused even though
             // Settings can write one.
             if (!value.isString())
                 return String;
             for (std::size_t mode = 0; mode < ModeNames.size(); ++mode) {
                 if (value.toString() == ModeNames[mode]) {
                     // The matching index becomes the VspMode value, the reverse of ModeName.
                     port.VspMode = static_cast<int32_t>(mode);
                     return Taken;
                 }
             }
             return Wanted{OutOfRange, "tcp_client, tcp_server or udp"};
         }},
        {"host", Text(&CVSPDataBasic::PeerName)},
        {"host_port", NetPort(&CVSPDataBasic::PeerPort)},
        {"local_address", Text(&CVSPDataBasic::LocalAddr)},
        {"local_port", NetPort(&CVSPDataBasic::LocalPort)},
        {"ipv6",
         [](const QJsonValue& value, CVSPDataBasic& port) { return SetFlag(value, port.TcpServerType); }},
        {"tls", Flag(&CVSPDataBasic::SSLUse)},
        {"rfc2217", Flag(&CVSPDataBasic::TelComUse)},
        {"sync", Flag(&CVSPDataBasic::Sync)},
        {"baud_emulation", Flag(&CVSPDataBasic::StrictBaudrate)},
        {"log",
         [](const QJsonValue& value, CVSPDataBasic& port) {
             // One key sets both log fields, which matches Settings reporting log as on when
             // either is 1. On a refusal Apply drops the scratch copy, so the copy here changes
             // nothing kept.
             const Wanted wanted = SetFlag(value, port.LogData);
             port.LogSystem = port.LogData;
             return wanted;
         }},
        {"far_end",
         [](const QJsonValue& value, CVSPDataBasic& port) {
             // null clears both far-end values, the form Settings writes when there is no far-end
             // text.
             if (value.isNull()) {
                 port.FarEndDataBits = port.FarEndParity = 0;
                 return Taken;
             }
             if (!value.isString())
                 return Wanted{BadRequest, "a string or null"};
             // ReadFarEnd writes its outputs only on success, so a refused text leaves them
             // untouched.
             if (!ReadFarEnd(value.toString(), port.FarEndDataBits, port.FarEndParity))
                 return Wanted{OutOfRange, "data bits 5 to 8 and parity N, O, E, M or S (7E), or null"};
             return Taken;
         }},
        {"comment", Text(&CVSPDataBasic::PortComments)},
        {"bypass_partner", nullptr},
    }};
    return fields;
}

} // namespace

QJsonObject Settings(const CVSPDataBasic& port) {
    const QString farEnd = FarEndText(port);
    // Flags are true only for the value 1. far_end is null when the text is empty, and
    // bypass_partner names the partner only when Bypass is 1.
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
        {"log", port.LogData == 1 || port.LogSystem == 1},
        {"far_end", farEnd.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(farEnd)},
        {"comment", QString::fromStdString(port.PortComments)},
        {"bypass_partner", NameOrNull(port.Bypass == 1, port.BypassPortName)},
    };
}

QString FarEndText(const CVSPDataBasic& port) {
    QString text;
    // Each part is left out when its value to send is 0, so data bits 7 with parity 3 give "7E",
    // and parity alone gives just the letter.
    if (const int32_t dataBits = FarEndDataBitsToSend(port))
        text += QString::number(dataBits);
    if (const int32_t parity = FarEndParityToSend(port))
        text += QChar(ParityLetters[parity - 1]);
    return text;
}

// The text is an optional data-bits digit 5 to 8 followed by an optional parity letter in either
// case, and at least one of the two must be there.
bool ReadFarEnd(const QString& text, int32_t& dataBits, int32_t& parity) {
    int32_t bits = 0;
    int32_t letter = 0;
    qsizetype at = 0;
    // A digit outside 5 to 8, such as "9", is not taken here and fails below as a parity letter.
    if (at < text.size() && text[at] >= '5' && text[at] <= '8')
        bits = text[at++].digitValue();
    if (at < text.size()) {
        // A character outside Latin-1 gives 0 from toLatin1, and strchr then finds the terminator,
        // which the next test refuses.
        const char* found = std::strchr(ParityLetters, text[at].toUpper().toLatin1());
        if (found == nullptr || *found == '\0')
            return false;
        // For example, "e" is upper-cased to 'E' at index 2, giving parity 3.
        letter = static_cast<int32_t>(found - ParityLetters) + 1;
        ++at;
    }
    // Leftover characters, as in "7EX", are refused, and so is the empty text.
    if (at != text.size() || (bits == 0 && letter == 0))
        return false;
    dataBits = bits;
    parity = letter;
    return true;
}

Refusal Apply(const QJsonObject& fields, bool nameAllowed, CVSPDataBasic& port) {
    // Fields are set on a copy, so the first refused field leaves the port untouched: all fields
    // are taken or none.
    CVSPDataBasic scratch;
    scratch.CopyConfiguration(port);
    for (auto entry = fields.begin(); entry != fields.end(); ++entry) {
        const std::string key = entry.key().toStdString();
        const Field* field = nullptr;
        for (const Field& candidate : Fields())
            if (key == candidate.name && candidate.set && (nameAllowed || key != "name"))
                field = &candidate;
        if (field == nullptr)
            return {BadRequest, "The port has no setting \"" + key + "\" to give."};
        // A setter returns a Wanted with a non-null code when it refuses the value, and the loop
        // stops at that first refusal.
        const Wanted wanted = field->set(entry.value(), scratch);
        if (wanted.code != nullptr)
            return {wanted.code, "\"" + key + "\" takes " + wanted.what + "."};
    }
    // The port is changed only after every given field has been taken.
    port.CopyConfiguration(scratch);
    return {};
}

} // namespace port_json
