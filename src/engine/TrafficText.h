// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CTrafficTap.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// How a person is shown the bytes and events a monitor hears, the same on the command line and in the
// window.
namespace traffic_text {

// Bytes a hex dump line holds.
inline constexpr int HexLineBytes = 16;

// "app>net" or "net>app".
QString DirectionMark(TrafficDirection direction);
// The direction of a monitor line's "direction" field; ToNetwork for anything else.
TrafficDirection DirectionNamed(const QString& name);
// Lines of HexLineBytes bytes: the offset, the bytes in hex and the printable ones as text.
QStringList HexDump(const QByteArray& bytes);
// The bytes on one line: printable ASCII as it is, a backslash doubled, \r \n \t, others as \xNN. Nothing
// a terminal would act on gets through.
QString Escaped(const QByteArray& bytes);
// An event's values as "key=value" words in key order.
QString Values(const QJsonObject& values);

} // namespace traffic_text
