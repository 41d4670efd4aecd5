// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageJson.h"

#include <QJsonArray>

namespace message_json {

QJsonObject Numbered(const UserMessage& message) {
    QJsonArray args;
    for (const std::string& arg : message.args)
        args.append(QString::fromStdString(arg));
    // The id goes out as a plain int, so a reader must check it against its own MessageIdCount
    // before casting it back.
    return {{"message_id", static_cast<int>(message.id)}, {"args", args}};
}

QJsonObject Object(const UserMessage& message) {
    QJsonObject object = Numbered(message);
    // The English text goes along too, so a reader that cannot map the number still has words to
    // show.
    object.insert("message", QString::fromStdString(EnglishText(message)));
    return object;
}

UserMessage Read(const QJsonObject& fields, const QString& text) {
    const int id = fields.value("message_id").toInt(-1);
    // Zero and negative ids fall through to plain text, including the -1 that a missing or
    // non-numeric field gives.
    if (id > 0 && id < MessageIdCount) {
        std::vector<std::string> args;
        for (const QJsonValue& arg : fields.value("args").toArray())
            args.push_back(arg.toString().toStdString());
        UserMessage numbered(static_cast<MessageId>(id), std::move(args));
        // simplified() on both sides makes the match ignore leading, trailing and repeated
        // whitespace.
        if (QString::fromStdString(EnglishText(numbered)).simplified() == text.simplified())
            return numbered;
    }
    // Any mismatch keeps the sender's words as they are, and the number and values are dropped.
    return UserMessage::AsItIs(text.toStdString());
}

QJsonObject Progress(const JobProgress& progress) {
    QJsonObject object{{"panel", progress.panelShown},
                       {"label", Object(progress.label)},
                       {"range", progress.range},
                       {"done", progress.done}};
    if (progress.dialog)
        object.insert("dialog", Object(*progress.dialog));
    return object;
}

JobProgress ReadProgress(const QJsonObject& object) {
    const auto message = [](const QJsonValue& value) {
        const QJsonObject fields = value.toObject();
        // A missing label or dialog reads as an empty object, so its text is empty.
        return Read(fields, fields.value("message").toString());
    };
    JobProgress progress;
    progress.panelShown = object.value("panel").toBool();
    progress.label = message(object.value("label"));
    progress.range = object.value("range").toInt();
    progress.done = object.value("done").toInt();
    // Only a present key sets the dialog. An absent one leaves it unset, as Progress writes it
    // only while shown.
    if (object.contains("dialog"))
        progress.dialog = message(object.value("dialog"));
    return progress;
}

} // namespace message_json
