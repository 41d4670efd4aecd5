// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QTranslator>

// The texts of one interface language, installed on the application for its whole run: the string table
// (over the English table, so that no id is ever shown bare) and Qt's own texts, so that standard buttons
// read in the same language.
class CUiTranslations {
public:
    explicit CUiTranslations(const QLocale& language);
    CUiTranslations(const CUiTranslations&) = delete;
    CUiTranslations& operator=(const CUiTranslations&) = delete;
    ~CUiTranslations();

    // Korean, English or Chinese as the three interface languages are spoken.
    static QLocale Korean();
    static QLocale English();
    static QLocale Chinese();

private:
    QTranslator m_english;
    QTranslator m_table;
    QTranslator m_qt;
};
