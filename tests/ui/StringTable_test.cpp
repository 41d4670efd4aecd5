// SPDX-License-Identifier: GPL-3.0-or-later
#include "CUiTranslations.h"
#include "MessageText.h"
#include "PortFields.h"
#include "UiText.h"

#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Holds one expected text: a language name for failure messages, the factory for that language's
// locale, a text id and the text as UTF-8.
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
    {"Korean", &CUiTranslations::Korean, 324, "일시 정지"},
    {"Chinese", &CUiTranslations::Chinese, 148, "确定要退出程序吗？"},
    {"Chinese", &CUiTranslations::Chinese, 159, "Telnet COM 端口控制(RFC1127)选项不能与 UDP 一起使用。"},
    {"Chinese", &CUiTranslations::Chinese, 200, "Korean"},
    {"Chinese", &CUiTranslations::Chinese, 320, "流量"},
    {"Chinese", &CUiTranslations::Chinese, 210, "If a virtual port is in use, you can not quit the program."},
};

} // namespace

TEST(StringTable, EachLanguageGivesItsTextsById) {
    for (const LanguageCase& c : Cases) {
        // The translations object lives only for one loop pass, so each case's lookup uses that
        // case's language.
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
            // A text beginning with this prefix would be a placeholder rather than a real
            // translation.
            EXPECT_FALSE(text.startsWith("tolvex-")) << id;
        }
    }
    // The id count is fixed here, so adding or removing a text id requires updating this number.
    EXPECT_EQ(UiTextIds().size(), 176u);
}

TEST(StringTable, EngineTextsAreShownInTheChosenLanguage) {
    CUiTranslations korean(CUiTranslations::Korean());
    // The engine's refusal is 198; 184 has the same English text but another meaning.
    EXPECT_EQ(ShownText(MessageId::JobInProgress), QString::fromUtf8("진행 중인 작업이 있습니다."));
    EXPECT_EQ(ShownText(MessageId::DeletingPort), QString::fromUtf8("가상 포트를 삭제하고 있습니다."));
    // A message made with AsItIs is shown unchanged in any language, trailing newline included.
    EXPECT_EQ(ShownText(UserMessage::AsItIs("[111] Connection refused\n")),
              QString("[111] Connection refused\n"));
}

TEST(StringTable, ListenAddressRefusalsAreShownInEachLanguage) {
    const std::vector<MessageId> refusals = {MessageId::ListenAddressNotNumeric,
                                             MessageId::ListenAddressNotServerType,
                                             MessageId::ListenAddressNotHostType};
    for (QLocale (*locale)() : {&CUiTranslations::Korean, &CUiTranslations::Chinese}) {
        CUiTranslations translations(locale());
        for (MessageId refusal : refusals) {
            const QString shown = ShownText(refusal);
            EXPECT_FALSE(shown.isEmpty()) << EnglishText(refusal);
            // Each of the three listen-address refusals must have its own translation, not the
            // English text.
            EXPECT_NE(shown, QString::fromStdString(EnglishText(refusal))) << EnglishText(refusal);
        }
    }
    CUiTranslations chinese(CUiTranslations::Chinese());
    EXPECT_EQ(ShownText(MessageId::ListenAddressNotHostType),
              QString::fromUtf8("监听地址和主机地址必须同为 IPv4 或同为 IPv6。"));
}

// The console and the API carry a message's English text and the window its table text: in English the
// two are the same for every message, filled or not, about a script section or not.
TEST(StringTable, EveryMessageHasOneEnglishTextInTheEngineAndInTheTable) {
    CUiTranslations english(CUiTranslations::English());
    // The first value is a port name that cannot be kept, as its refusal names one.
    const std::vector<std::string> values = {"PORT7", "COM9", "3", "COM8"};
    for (int index = 0; index < MessageIdCount; ++index) {
        const auto id = static_cast<MessageId>(index);
        for (const std::optional<ScriptSection>& section :
             {std::optional<ScriptSection>(), std::optional<ScriptSection>(ScriptSection{"COM5", 12})}) {
            const UserMessage message(id, values, section);
            const std::string text = EnglishText(message);
            EXPECT_FALSE(text.empty()) << index;
            // In English the window's text for a message must equal the text the console and API
            // carry, character for character.
            EXPECT_EQ(ShownText(message).toStdString(), text) << index;
        }
        const std::optional<int> textId = TextIdOf(id);
        // Only table texts without a % placeholder can equal the engine's unfilled text.
        // LocalPortClash is excluded from this comparison.
        if (textId && !EnglishUiText(*textId).contains('%') && id != MessageId::LocalPortClash) {
            EXPECT_EQ(EnglishUiText(*textId).toStdString(), EnglishText(id)) << index;
        }
    }
}

// Every message a user may be given has its text in each language, but a system's text and the port
// limit, which every language shows as it is.
TEST(StringTable, EveryMessageIsShownInEachLanguage) {
    // A fifth value is added so messages with five placeholders are filled too.
    const std::vector<std::string> values = {"PORT7", "COM9", "3", "COM8", "1470"};
    for (QLocale (*locale)() : {&CUiTranslations::Korean, &CUiTranslations::Chinese}) {
        CUiTranslations translations(locale());
        for (int index = 0; index < MessageIdCount; ++index) {
            const auto id = static_cast<MessageId>(index);
            if (id == MessageId::AsItIs || id == MessageId::PortLimit)
                continue;
            EXPECT_TRUE(TextIdOf(id).has_value()) << EnglishText({id, values});
            const QString shown = ShownText({id, values});
            EXPECT_FALSE(shown.isEmpty()) << index;
            EXPECT_NE(shown.toStdString(), EnglishText({id, values})) << index;
            // Every value that appears in the English text must also appear in the translated one,
            // so no filled value is lost in translation.
            for (const std::string& value : values)
                EXPECT_TRUE(shown.contains(QString::fromStdString(value)) ||
                            EnglishText({id, values}).find(value) == std::string::npos)
                    << index << ": " << value << " is not shown in " << shown.toStdString();
        }
        // A refusal of a text setting names it in the language too.
        for (const port_fields::Field& field : port_fields::All()) {
            if (field.label == nullptr)
                continue;
            const QString shown = ShownText({MessageId::TextNotPlain, {field.label}});
            // The label is passed as the message's value, yet the translated refusal must name the
            // field in the language rather than repeat its English label.
            EXPECT_FALSE(shown.contains(QString::fromLatin1(field.label))) << shown.toStdString();
        }
    }
    CUiTranslations korean(CUiTranslations::Korean());
    EXPECT_EQ(ShownText({MessageId::ScriptValueReplaced,
                         {"HostPort", "65535", "1", "65534", "1470"},
                         ScriptSection{"COM6", 8}}),
              QString::fromUtf8("[COM6] 8번째 줄: HostPort=65535은(는) 1~65534 범위를 벗어나므로 포트는 "
                                "1470을(를) 사용합니다."));
}

TEST(StringTable, QtsOwnButtonsFollowTheLanguage) {
    CUiTranslations chinese(CUiTranslations::Chinese());
    QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
    // The ampersand marks a mnemonic in Qt button texts, so it is removed before comparing. The
    // standard Yes button must no longer read Yes under the Chinese translations.
    EXPECT_NE(box.button(QMessageBox::Yes)->text().remove('&'), QString("Yes"));
}
