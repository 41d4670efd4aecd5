// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// What a JSON parser keeps quiet about: Qt's, like most, takes the last of a key given twice in one object.
namespace json_keys {

// Whether some object of the document, at any depth, has a key twice (compared after unescaping). The
// document must be valid JSON.
bool HasRepeatedKey(const QByteArray& json);

} // namespace json_keys
