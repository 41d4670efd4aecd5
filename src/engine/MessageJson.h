// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CJobProgress.h"
#include "UserMessage.h"

#include <QJsonObject>
#include <QString>

// A message as api.sock carries it, and the progress of a job.
namespace message_json {

// The message's number and values ("message_id", "args"), so that a window shows it in its own language.
QJsonObject Numbered(const UserMessage& message);
// {"message": its English text} with Numbered's fields.
QJsonObject Object(const UserMessage& message);
// The message `text` says, with the number and values of `fields`: by its number when the English text
// that number rebuilds is the one sent (an instance of another version may number its messages
// otherwise), else the text as it is.
UserMessage Read(const QJsonObject& fields, const QString& text);

// {"panel": shown, "label": message, "range", "done", "dialog": message while it is shown}.
QJsonObject Progress(const JobProgress& progress);
JobProgress ReadProgress(const QJsonObject& object);

} // namespace message_json
