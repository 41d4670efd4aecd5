// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UserMessage.h"

#include <QString>

#include <optional>

// The string table's id of a message; nullopt for a message shown as its English text in every language.
std::optional<int> TextIdOf(MessageId id);

// The message in the interface language, filled with its values.
QString ShownText(const UserMessage& message);
