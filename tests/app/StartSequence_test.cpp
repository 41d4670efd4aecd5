// SPDX-License-Identifier: GPL-3.0-or-later
#include "CStartSequence.h"
#include "UiLanguage.h"
#include "UserEnvironment.h"

#include <gtest/gtest.h>

namespace {

const std::string ROOT = CRegistryStore::RootKey;
const std::string OLDER = CRegistryStore::OlderRootKey;

TEST(StartSequence, FirstStartCopiesTheOlderStoreOnceAndSettlesTheOptions) {
    UserEnvironment user;
    {
        std::filesystem::create_directories(user.StoreFile().parent_path());
        CRegistryDatabase older(user.StoreFile());
        // The port is written under the older root key before any start, as an earlier store would
        // hold it.
        ASSERT_TRUE(older.WriteValues(OLDER + "\\COM3", {CRegistryValue::String("PortName", "COM3"),
                                                         CRegistryValue::Dword("PeerPort", 4001)}));
    }
    {
        CStartSequence start;
        ASSERT_TRUE(start.Run());
        EXPECT_TRUE(start.FirstStart());
        EXPECT_EQ(start.Store().PortKeyNames(), std::vector<std::string>{"COM3"});
        EXPECT_EQ(start.TrayMode(), 1);
        EXPECT_EQ(start.Store().ReadOption("TRAY", 7), 1u);
        // The first start opens the system log as well.
        EXPECT_TRUE(start.ProgramLog().IsSystemLogOpen());

        CStartSequence whileRunning;
        // A second sequence fails while the first is still alive.
        EXPECT_FALSE(whileRunning.Run());

        start.Store().WriteOption("TRAY", 0);
        start.Store().WriteOption("LANGUAGE", 2);
    }
    {
        CRegistryDatabase older(user.StoreFile());
        // A port added under the older key after the first start must not be copied, because
        // migration happens only once.
        ASSERT_TRUE(older.WriteString(OLDER + "\\COM4", "PortName", "COM4"));
    }
    CStartSequence second;
    ASSERT_TRUE(second.Run());
    EXPECT_FALSE(second.FirstStart());
    EXPECT_EQ(second.Store().PortKeyNames(), std::vector<std::string>{"COM3"});
    EXPECT_EQ(second.TrayMode(), 0);
    // LANGUAGE 2 chooses English, whatever the system language is.
    EXPECT_EQ(second.UiLanguage(), UiLanguageEnglish);
}

TEST(StartSequence, NoOlderStoreMeansNoMigration) {
    UserEnvironment user;
    CStartSequence start;
    ASSERT_TRUE(start.Run());
    // FirstStart stays false when there is no older store to copy, even though nothing was stored
    // before.
    EXPECT_FALSE(start.FirstStart());
    EXPECT_EQ(start.Store().CountPortKeys(), 0);
    EXPECT_EQ(start.TrayMode(), 1);
}

TEST(UiLanguage, OptionWinsOtherwiseTheSystemLanguage) {
    struct Case {
        uint32_t option;
        QLocale::Language system;
        int expected;
    };
    // Options 1, 2 and 3 choose Korean, English and Chinese. Option 0 follows the system language,
    // and an unknown system language falls back to English. Options 7 and 0xFFFFFFFF act like 0.
    const Case cases[] = {
        {1, QLocale::English, UiLanguageKorean}, {2, QLocale::Korean, UiLanguageEnglish},
        {3, QLocale::French, UiLanguageChinese}, {0, QLocale::Chinese, UiLanguageChinese},
        {0, QLocale::Korean, UiLanguageKorean},  {0, QLocale::French, UiLanguageEnglish},
        {7, QLocale::Korean, UiLanguageKorean},  {0xFFFFFFFF, QLocale::German, UiLanguageEnglish},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseUiLanguage(c.option, c.system), c.expected) << c.option << " " << c.system;
}

} // namespace
