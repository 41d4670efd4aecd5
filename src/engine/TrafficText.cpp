// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrafficText.h"

namespace traffic_text {
namespace {

// Printable ASCII is space through tilde; DEL and every byte from 0x80 up count as not printable.
bool IsPrintable(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7F;
}

} // namespace

QString DirectionMark(TrafficDirection direction) {
    return direction == TrafficDirection::ToNetwork ? QStringLiteral("app>net") : QStringLiteral("net>app");
}

TrafficDirection DirectionNamed(const QString& name) {
    return name == QLatin1String("to_application") ? TrafficDirection::ToApplication
                                                   : TrafficDirection::ToNetwork;
}

QStringList HexDump(const QByteArray& bytes) {
    QStringList lines;
    for (qsizetype start = 0; start < bytes.size(); start += HexLineBytes) {
        const QByteArray part = bytes.mid(start, HexLineBytes);
        QString hex = QString::fromLatin1(part.toHex(' '));
        // toHex(' ') gives two digits and a space per byte, so a full line is 16 * 3 - 1 = 47
        // characters; a shorter last line is padded to that width so its text column lines up with
        // the lines above.
        hex = hex.leftJustified(HexLineBytes * 3 - 1, QLatin1Char(' '));
        QString text;
        for (const char byte : part)
            text += IsPrintable(static_cast<unsigned char>(byte)) ? QLatin1Char(byte) : QLatin1Char('.');
        // The offset is four zero-padded hex digits: a 20-byte input gives lines at 0000 and 0010,
        // the second holding four bytes.
        lines.append(QStringLiteral("%1  %2  %3").arg(start, 4, 16, QLatin1Char('0')).arg(hex, text));
    }
    return lines;
}

QString Escaped(const QByteArray& bytes) {
    QString text;
    // One character per byte is only the floor, since an escape takes two to four.
    text.reserve(bytes.size());
    for (const char signedByte : bytes) {
        const auto byte = static_cast<unsigned char>(signedByte);
        switch (byte) {
        case '\\':
            text += QLatin1String("\\\\");
            break;
        case '\r':
            text += QLatin1String("\\r");
            break;
        case '\n':
            text += QLatin1String("\\n");
            break;
        case '\t':
            text += QLatin1String("\\t");
            break;
        default:
            // Any other byte, a control byte or one above 0x7E, becomes \xNN with two lower-case
            // hex digits, so 0x1B gives \x1b.
            if (IsPrintable(byte))
                text += QLatin1Char(signedByte);
            else
                text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
        }
    }
    return text;
}

QString Values(const QJsonObject& values) {
    QStringList words;
    // QJsonObject iterates in key order, which gives the words their order.
    for (auto value = values.begin(); value != values.end(); ++value) {
        const QJsonValue v = value.value();
        // A number goes through toInteger and a string goes as it is; other JSON types give
        // toString's empty text.
        const QString text = v.isBool()     ? QLatin1String(v.toBool() ? "on" : "off")
                             : v.isDouble() ? QString::number(v.toInteger())
                                            : v.toString();
        words.append(value.key() + QLatin1Char('=') + text);
    }
    return words.join(QLatin1Char(' '));
}

} // namespace traffic_text
