// SPDX-License-Identifier: GPL-3.0-or-later
#include "CUiTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

// setDefault makes the chosen language the locale of every default-constructed QLocale from here
// on.
CUiTranslations::CUiTranslations(const QLocale& language) {
    QLocale::setDefault(language);
    // Installed later means asked first: the chosen table, then English for anything it lacks.
    if (m_english.load(QStringLiteral(":/i18n/tolvex_en.qm")))
        QCoreApplication::installTranslator(&m_english);
    // For English no second table is loaded, since the English table is already installed.
    if (language.language() != QLocale::English &&
        m_table.load(language, QStringLiteral("tolvex"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&m_table);
    // Qt's own translations come from the Qt installation's translations directory. Being
    // installed last, they are asked first, but only for Qt's own texts.
    if (m_qt.load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&m_qt);
}

// The destructor body runs before the member translators are destroyed, so each one is removed
// from the application while it still exists.
CUiTranslations::~CUiTranslations() {
    QCoreApplication::removeTranslator(&m_qt);
    QCoreApplication::removeTranslator(&m_table);
    QCoreApplication::removeTranslator(&m_english);
}

QLocale CUiTranslations::Korean() {
    return QLocale(QLocale::Korean, QLocale::SouthKorea);
}

QLocale CUiTranslations::English() {
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QLocale CUiTranslations::Chinese() {
    // Chinese names the simplified script explicitly, together with China.
    return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
}
