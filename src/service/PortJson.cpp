// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortJson.h"

#include "PortFields.h"

#include <QJsonValue>

#include <array>
#include <cstring>

namespace port_json {

namespace {

// The index is the stored mode number: 0 is tcp_client, 2 is udp.
constexpr std::array<const char*, 3> ModeNames = {"tcp_client", "tcp_server", "udp"};
// A stored parity p stands for the letter at p - 1, so 3 is E; 0 means no parity given.
constexpr const char ParityLetters[] = "NOEMS";

QString ModeName(int mode) {
    if (mode >= 0 && mode < static_cast<int>(ModeNames.size()))
        return ModeNames[static_cast<std::size_t>(mode)];
    // A stored mode outside the list is shown as its number: 3 gives "3".
    return QString::number(mode);
}

// What a field takes, for the refusal of a value that does not fit.
struct Wanted {
    // Null when the value was taken; otherwise the control socket's code, with `what` naming what
    // the field takes.
    const char* code = nullptr;
    const char* what = nullptr;
};
constexpr Wanted Taken{};
constexpr Wanted Boolean{BadRequest, "true or false"};
constexpr Wanted String{BadRequest, "a string"};

QJsonValue ValueOf(const port_fields::Field& field, const PortSettings& port) {
    switch (field.json) {
    case port_fields::JsonForm::None:
        break;
    case port_fields::JsonForm::Text:
        return QString::fromStdString(field.Text(port));
    case port_fields::JsonForm::Switch:
    case port_fields::JsonForm::Ipv6:
        // Only a stored 1 reads as true.
        return field.Get(port) == 1;
    case port_fields::JsonForm::NetPort:
        return static_cast<int>(field.Get(port));
    case port_fields::JsonForm::Mode:
        return ModeName(static_cast<int>(field.Get(port)));
    case port_fields::JsonForm::BothLogs:
        // One JSON switch for two stored ones: true when either log is on.
        return port.LogData || port.LogSystem;
    case port_fields::JsonForm::FarEnd: {
        const QString farEnd = FarEndText(port);
        // An empty text, meaning the converter keeps its own format, is written as null.
        return farEnd.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(farEnd);
    }
    case port_fields::JsonForm::PartnerOrNull:
        return port.Bypass ? QJsonValue(QString::fromStdString(port.BypassPortName))
                           : QJsonValue(QJsonValue::Null);
    }
    return {};
}

// Sets the field from its JSON value; what it takes when the value does not fit.
// `lowestPort` is 1 for what a client asks for; the program itself may hold 0 (the system picks the port).
Wanted Take(const port_fields::Field& field, const QJsonValue& value, PortSettings& port, int lowestPort) {
    switch (field.json) {
    case port_fields::JsonForm::None:
    case port_fields::JsonForm::PartnerOrNull:
        break;
    case port_fields::JsonForm::Text:
        if (!value.isString())
            return String;
        port.*field.text = value.toString().toStdString();
        return Taken;
    case port_fields::JsonForm::Switch:
    case port_fields::JsonForm::Ipv6:
        if (!value.isBool())
            return Boolean;
        field.Set(port, value.toBool() ? 1 : 0);
        return Taken;
    case port_fields::JsonForm::BothLogs:
        if (!value.isBool())
            return Boolean;
        port.LogData = port.LogSystem = value.toBool();
        return Taken;
    case port_fields::JsonForm::NetPort: {
        // A non-number reads as -1 and is refused as not a number; 4001.5 fails the whole-number
        // test, 0 is refused from a client but read from the program's own output, and 70000 is
        // out of range.
        const double number = value.toDouble(-1);
        if (!value.isDouble() || number != static_cast<int>(number))
            return Wanted{BadRequest, "a whole number"};
        if (number < lowestPort || number > 65535)
            return Wanted{OutOfRange, "1 to 65535"};
        field.Set(port, static_cast<long>(number));
        return Taken;
    }
    case port_fields::JsonForm::Mode:
        if (!value.isString())
            return String;
        // The name must match exactly; its position in ModeNames is the stored value, so "udp"
        // stores 2.
        for (std::size_t mode = 0; mode < ModeNames.size(); ++mode) {
            if (value.toString() == ModeNames[mode]) {
                field.Set(port, static_cast<long>(mode));
                return Taken;
            }
        }
        return Wanted{OutOfRange, "tcp_client, tcp_server or udp"};
    case port_fields::JsonForm::FarEnd:
        if (value.isNull()) {
            // Null clears both parts, leaving the format to the converter.
            port.FarEndDataBits = port.FarEndParity = 0;
            return Taken;
        }
        if (!value.isString())
            return Wanted{BadRequest, "a string or null"};
        if (!ReadFarEnd(value.toString(), port.FarEndDataBits, port.FarEndParity))
            return Wanted{OutOfRange, "data bits 5 to 8 and parity N, O, E, M or S (7E), or null"};
        return Taken;
    }
    // Fields with no JSON form, and the bypass partner, which only Read sets, take no value here.
    return Wanted{BadRequest, "no value"};
}

} // namespace

QJsonObject Settings(const PortSettings& port) {
    QJsonObject object;
    // Only fields with a JSON key appear, in the order port_fields::All gives them.
    for (const port_fields::Field& field : port_fields::All())
        if (field.jsonKey != nullptr)
            object.insert(field.jsonKey, ValueOf(field, port));
    return object;
}

QString FarEndText(const PortSettings& port) {
    QString text;
    // Uses the values to send, not the stored ones, and leaves out a part that is 0: data bits 7
    // with parity 3 give "7E", parity 3 alone gives "E".
    if (const int32_t dataBits = FarEndDataBitsToSend(port))
        text += QString::number(dataBits);
    if (const int32_t parity = FarEndParityToSend(port))
        text += QChar(ParityLetters[parity - 1]);
    return text;
}

bool ReadFarEnd(const QString& text, uint8_t& dataBits, uint8_t& parity) {
    uint8_t bits = 0;
    uint8_t letter = 0;
    qsizetype at = 0;
    // An optional leading digit from 5 to 8.
    if (at < text.size() && text[at] >= '5' && text[at] <= '8')
        bits = static_cast<uint8_t>(text[at++].digitValue());
    if (at < text.size()) {
        // toLatin1 gives 0 for a character outside Latin-1, and strchr finds the string's end for
        // 0, so the '\0' test refuses such characters along with any letter not in the list.
        const char* found = std::strchr(ParityLetters, text[at].toUpper().toLatin1());
        if (found == nullptr || *found == '\0')
            return false;
        letter = static_cast<uint8_t>(found - ParityLetters + 1);
        ++at;
    }
    // Trailing characters and an empty text are refused: "7e" gives 7 and 3, "E" gives 0 and 3,
    // while "", "9" and "7EX" give false.
    if (at != text.size() || (bits == 0 && letter == 0))
        return false;
    dataBits = bits;
    parity = letter;
    return true;
}

Refusal Apply(const QJsonObject& fields, bool nameAllowed, PortSettings& port) {
    // Changes go to a copy, so a refused field leaves the port exactly as it was; the first
    // refusal ends the loop.
    PortSettings scratch = port;
    for (auto entry = fields.begin(); entry != fields.end(); ++entry) {
        const std::string key = entry.key().toStdString();
        const port_fields::Field* field = port_fields::ByJsonKey(key);
        // Unknown keys are refused here, unlike in Read, and so is the partner.
        if (field == nullptr || field->json == port_fields::JsonForm::PartnerOrNull ||
            (!nameAllowed && key == "name"))
            return {BadRequest, "The port has no setting \"" + key + "\" to give."};
        const Wanted wanted = Take(*field, entry.value(), scratch, 1);
        if (wanted.code != nullptr)
            return {wanted.code, "\"" + key + "\" takes " + wanted.what + "."};
    }
    // Switching RFC 2217 off leaves the line format to the converter, as clearing the switch on the
    // Advanced page does, unless the same request asks for a format (which the rules then refuse).
    if (fields.contains("rfc2217") && !fields.contains("far_end"))
        DropFarEndWithoutTelCom(scratch);
    port = scratch;
    return {};
}

// The same copy-then-commit; unknown keys are passed over, so a status object's extra fields do no
// harm, and net ports may be 0.
Refusal Read(const QJsonObject& object, PortSettings& port) {
    PortSettings scratch = port;
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        const std::string key = entry.key().toStdString();
        const port_fields::Field* field = port_fields::ByJsonKey(key);
        if (field == nullptr)
            continue;
        if (field->json == port_fields::JsonForm::PartnerOrNull) {
            // A string sets the partner; null or any other type clears Bypass, and the name reads
            // as empty.
            scratch.Bypass = entry.value().isString();
            scratch.BypassPortName = entry.value().toString().toStdString();
            continue;
        }
        const Wanted wanted = Take(*field, entry.value(), scratch, 0);
        if (wanted.code != nullptr)
            return {wanted.code, "\"" + key + "\" takes " + wanted.what + "."};
    }
    port = scratch;
    return {};
}

PortSettings FromReply(const QJsonObject& port) {
    PortSettings settings;
    // A refused reply leaves `settings` at its defaults, since Read changes the port only when
    // every field was taken.
    Read(port, settings);
    return settings;
}

} // namespace port_json
