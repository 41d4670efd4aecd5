// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiText.h"

#include <QTranslator>

namespace {

QByteArray MessageId(int id) {
    return "tolvex-" + QByteArray::number(id);
}

const QTranslator& EnglishTable() {
    static QTranslator table;
    static const bool loaded = table.load(QStringLiteral(":/i18n/tolvex_en.qm"));
    (void)loaded;
    return table;
}

} // namespace

QString UiText(int id) {
    return qtTrId(MessageId(id).constData());
}

const std::vector<int>& UiTextIds() {
    static const std::vector<int> ids = [] {
        std::vector<int> all;
        for (int id = 101; id <= 239; ++id) {
            if ((id < 107 || id > 116) && id != 118 && id != 165)
                all.push_back(id);
        }
        // The reports of scripts and restores, the program's own messages and the settings they name.
        for (int id = 260; id <= 287; ++id)
            all.push_back(id);
        // A window attached to a running Tolvex.
        for (int id = 300; id <= 311; ++id)
            all.push_back(id);
        // The traffic page and the refusal of a disconnect.
        for (int id = 320; id <= 328; ++id)
            all.push_back(id);
        return all;
    }();
    return ids;
}

QString EnglishUiText(int id) {
    return EnglishTable().translate("", MessageId(id).constData());
}
