// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QString>

#include <vector>

namespace json_keys {

namespace {

// A key as the parser reads it: escapes resolved.
QString KeyText(const QByteArray& raw) {
    // Without a backslash the raw bytes already are the key.
    if (!raw.contains('\\'))
        return QString::fromUtf8(raw);
    return QJsonDocument::fromJson("[\"" + raw + "\"]").array().first().toString();
}

struct Frame {
    bool object = false;
    QSet<QString> keys;
};

} // namespace

bool HasRepeatedKey(const QByteArray& json) {
    // One frame for each open object or array; arrays keep no keys.
    std::vector<Frame> open;
    // The last structural character: a string after '{' or ',' inside an object is a key.
    char last = 0;
    for (qsizetype at = 0; at < json.size(); ++at) {
        const char c = json[at];
        switch (c) {
        case '{':
        case '[':
            open.push_back({c == '{', {}});
            last = c;
            break;
        case '}':
        case ']':
            if (!open.empty())
                open.pop_back();
            last = c;
            break;
        case ',':
        case ':':
            last = c;
            break;
        case '"': {
            const qsizetype start = at + 1;
            qsizetype end = start;
            while (end < json.size() && json[end] != '"')
                end += json[end] == '\\' ? 2 : 1;
            // In {"a":"b"}, "a" follows '{' and is a key, while "b" follows ':' and is not.
            const bool isKey = !open.empty() && open.back().object && (last == '{' || last == ',');
            if (isKey) {
                const QString key = KeyText(json.mid(start, end - start));
                if (open.back().keys.contains(key))
                    return true;
                open.back().keys.insert(key);
            }
            at = end;
            last = '"';
            break;
        }
        default:
            break;
        }
    }
    return false;
}

} // namespace json_keys
