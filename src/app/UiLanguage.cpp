// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiLanguage.h"

// The stored option wins only when it is 1, 2 or 3; for example option 7 with QLocale::Chinese
// falls through and gives UiLanguageChinese, 2052.
int ChooseUiLanguage(uint32_t languageOption, QLocale::Language systemLanguage) {
    switch (languageOption) {
    case 1:
        return UiLanguageKorean;
    case 2:
        return UiLanguageEnglish;
    case 3:
        return UiLanguageChinese;
    default:
        break;
    }
    switch (systemLanguage) {
    case QLocale::Korean:
        return UiLanguageKorean;
    case QLocale::Chinese:
        return UiLanguageChinese;
    default:
        return UiLanguageEnglish;
    }
}
