// SPDX-License-Identifier: GPL-3.0-or-later
#include "CUiTranslations.h"
#include "PortRules.h"
#include "UiText.h"

#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

struct LanguageCase {
    const char* name;
    QLocale (*locale)();
    int id;
    const char* text;
};

// A few ids per language, with the content differences the Korean and Chinese tables carry.
const LanguageCase Cases[] = {
    {"English", &CUiTranslations::English, 148, "Are you sure to exit the program?"},
    {"English", &CUiTranslations::English, 162,
     "SSL can\u2019t use with Telnet COM Port Control(RFC2217) option."},
    {"Korean", &CUiTranslations::Korean, 148, "프로그램을 종료하시겠습니까?"},
    {"Korean", &CUiTranslations::Korean, 156, "확인란을 선택한 가상 포트를 삭제하시겠습니까?"},
    {"Korean", &CUiTranslations::Korean, 184, "작업이 진행 중이어서 프로그램을 종료할 수 없습니다."},
    {"Chinese", &CUiTranslations::Chinese, 148, "确定要退出程序吗？"},
    {"Chinese", &CUiTranslations::Chinese, 159, "Telnet COM 端口控制(RFC1127)选项不能与 UDP 一起使用。"},
    {"Chinese", &CUiTranslations::Chinese, 200, "Korean"},
    {"Chinese", &CUiTranslations::Chinese, 210, "If a virtual port is in use, you can not quit the program."},
};

} // namespace

TEST(StringTable, EachLanguageGivesItsTextsById) {
    for (const LanguageCase& c : Cases) {
        CUiTranslations translations(c.locale());
        EXPECT_EQ(UiText(c.id), QString::fromUtf8(c.text)) << c.name << " " << c.id;
    }
}

TEST(StringTable, EveryIdHasATextInEveryLanguage) {
    for (QLocale (*locale)() :
         {&CUiTranslations::English, &CUiTranslations::Korean, &CUiTranslations::Chinese}) {
        CUiTranslations translations(locale());
        for (int id : UiTextIds()) {
            const QString text = UiText(id);
            EXPECT_FALSE(text.isEmpty()) << id;
            EXPECT_FALSE(text.startsWith("tolvex-")) << id;
        }
    }
    EXPECT_EQ(UiTextIds().size(), 121u);
}

TEST(StringTable, EngineTextsAreShownInTheChosenLanguage) {
    CUiTranslations korean(CUiTranslations::Korean());
    // The engine's refusal is 198; 184 has the same English text but another meaning.
    EXPECT_EQ(LocalizedEngineText("There is a job in progress."),
              QString::fromUtf8("진행 중인 작업이 있습니다."));
    EXPECT_EQ(LocalizedEngineText("Deleting the virtual port."),
              QString::fromUtf8("가상 포트를 삭제하고 있습니다."));
    EXPECT_EQ(LocalizedEngineText("[111] Connection refused\n"), QString("[111] Connection refused\n"));
}

TEST(StringTable, ListenAddressRefusalsAreShownInEachLanguage) {
    const std::vector<const char*> refusals = {port_rules::ListenAddressNotNumeric,
                                               port_rules::ListenAddressNotServerType,
                                               port_rules::ListenAddressNotHostType};
    for (QLocale (*locale)() : {&CUiTranslations::Korean, &CUiTranslations::Chinese}) {
        CUiTranslations translations(locale());
        for (const char* refusal : refusals) {
            const QString shown = LocalizedEngineText(refusal);
            EXPECT_FALSE(shown.isEmpty()) << refusal;
            EXPECT_NE(shown, QString(refusal)) << refusal;
        }
    }
    CUiTranslations chinese(CUiTranslations::Chinese());
    EXPECT_EQ(LocalizedEngineText(port_rules::ListenAddressNotHostType),
              QString::fromUtf8("监听地址和主机地址必须同为 IPv4 或同为 IPv6。"));
}

TEST(StringTable, QtsOwnButtonsFollowTheLanguage) {
    CUiTranslations chinese(CUiTranslations::Chinese());
    QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
    EXPECT_NE(box.button(QMessageBox::Yes)->text().remove('&'), QString("Yes"));
}
