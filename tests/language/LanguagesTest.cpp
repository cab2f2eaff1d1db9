// Language detection from the settings and the environment, the string tables
// of every shipped language, and the lookup over them.
#include "language/Languages.h"
#include "language/StringTable.h"
#include "language/TextKeys.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

using roomfit::test::ScopedEnv;

// The territory, the encoding after the dot and the modifier after @ are dropped. For Chinese the
// script decides: an explicit Hans or Hant wins over the region, TW, HK and MO give Hant, and any
// other Chinese locale gives Hans, bare zh included. C, POSIX, C.UTF-8 and the empty string give
// the empty code.
TEST(LanguageCodeFromLocaleTest, TurnsLocalesIntoTheComparedCodes) {
    const std::pair<const char*, const char*> cases[] = {{"ru_RU.UTF-8", "ru"},
                                                         {"lv_LV", "lv"},
                                                         {"ja_JP", "ja"},
                                                         {"en_GB.UTF-8", "en"},
                                                         {"de", "de"},
                                                         {"zh_CN.UTF-8", "zh-Hans"},
                                                         {"zh_SG", "zh-Hans"},
                                                         {"zh", "zh-Hans"},
                                                         {"zh_TW.UTF-8", "zh-Hant"},
                                                         {"zh_HK", "zh-Hant"},
                                                         {"zh_MO", "zh-Hant"},
                                                         {"zh-Hant-CN", "zh-Hant"},
                                                         {"zh_Hans_HK", "zh-Hans"},
                                                         {"sr_RS@latin", "sr"},
                                                         {"C", ""},
                                                         {"POSIX", ""},
                                                         {"C.UTF-8", ""},
                                                         {"", ""}};
    for (const auto& [locale, code] : cases)
        EXPECT_EQ(LanguageCodeFromLocale(locale), QString(code)) << locale;
}

// One detection case; every null field leaves that variable unset.
struct DetectionCase {
    const char* appleLanguages; // comma-separated; nullptr: not set
    const char* language;       // LANGUAGE
    const char* lcAll;
    const char* lang;
    int expected;
};

// When AppleLanguages is present, only its first entry is compared, and only as an exact code. So
// ru-RU, de or bare zh give English even with a Russian or Latvian LANG. Without the setting,
// LC_ALL wins over LANG. The first entry of the colon list in LANGUAGE wins over both, and an
// unsupported first entry gives English rather than the next entry. LANGUAGE is ignored when
// LC_ALL is C or when no LANG is set.
TEST(LanguageDetectionTest, SettingFirstThenTheEnvironment) {
    const DetectionCase cases[] = {
        // the setting, compared exactly as written
        {"zh-Hant", nullptr, nullptr, "ru_RU.UTF-8", kLanguageChinese},
        {"zh-Hans,en", nullptr, nullptr, nullptr, kLanguageChinese},
        {"ru", nullptr, nullptr, nullptr, kLanguageRussian},
        {"ja", nullptr, nullptr, nullptr, kLanguageJapanese},
        {"lv", nullptr, nullptr, nullptr, kLanguageLatvian},
        {"ru-RU", nullptr, nullptr, "ru_RU.UTF-8", kLanguageEnglish},
        {"en-GB,ru", nullptr, nullptr, nullptr, kLanguageEnglish},
        {"de", nullptr, nullptr, "lv_LV.UTF-8", kLanguageEnglish},
        {"zh", nullptr, nullptr, nullptr, kLanguageEnglish},
        // the environment when the setting is absent
        {nullptr, nullptr, nullptr, "ru_RU.UTF-8", kLanguageRussian},
        {nullptr, nullptr, nullptr, "lv_LV.UTF-8", kLanguageLatvian},
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", kLanguageJapanese},
        {nullptr, nullptr, nullptr, "zh_CN.UTF-8", kLanguageChinese},
        {nullptr, nullptr, nullptr, "zh_TW.UTF-8", kLanguageChinese},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", kLanguageEnglish},
        {nullptr, nullptr, "ja_JP.UTF-8", "ru_RU.UTF-8", kLanguageJapanese},
        {nullptr, "lv:ru", nullptr, "en_US.UTF-8", kLanguageLatvian},
        {nullptr, "de:ru", nullptr, "ru_RU.UTF-8", kLanguageEnglish},
        {nullptr, "ru", "C", "ru_RU.UTF-8", kLanguageEnglish},
        {nullptr, "ru", nullptr, nullptr, kLanguageEnglish},
        {nullptr, nullptr, nullptr, nullptr, kLanguageEnglish},
    };
    // One settings file serves every case. The clear() below erases the previous case's entry, so
    // a null setting really means absent.
    roomfit::test::TempDir temp;
    for (const DetectionCase& c : cases) {
        QSettings settings(QString::fromStdString(temp.file("settings.ini")), QSettings::IniFormat);
        settings.clear();
        if (c.appleLanguages)
            settings.setValue("AppleLanguages", QString(c.appleLanguages).split(','));
        // These ScopedEnv objects are rebuilt in each iteration and restore the variables at its
        // end, so no case inherits another's environment.
        const ScopedEnv language("LANGUAGE", c.language);
        const ScopedEnv lcAll("LC_ALL", c.lcAll);
        // LC_MESSAGES is unset in every case, so a value from the machine running the tests cannot
        // decide the result.
        const ScopedEnv lcMessages("LC_MESSAGES", nullptr);
        const ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(DetectLanguage(settings), c.expected)
            << (c.appleLanguages ? c.appleLanguages : "-") << " " << (c.language ? c.language : "-") << " "
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
    }
}

// Every language index from 0 to kLanguageCount - 1 must load a table. Each key of kStringKeys
// must hold a text that is not blank after trimming. The ASSERT stops the test at the first
// language without a table, since the lookups below would dereference it.
TEST(StringTableTest, EveryLanguageHasEveryKey) {
    for (int language = 0; language < kLanguageCount; ++language) {
        const StringTable table = StringTable::ForLanguage(language);
        ASSERT_TRUE(table.table().has_value()) << LanguageFolderName(language).toStdString();
        for (const char* key : kStringKeys) {
            const auto found = table.table()->constFind(key);
            ASSERT_NE(found, table.table()->constEnd())
                << LanguageFolderName(language).toStdString() << " " << key;
            EXPECT_FALSE(found->trimmed().isEmpty())
                << LanguageFolderName(language).toStdString() << " " << key;
        }
    }
}

// getStringForKey returns the key itself when the key is missing, when the StringTable was
// default-built without a table, and when the language's folder cannot be found. Indices below 0
// or at kLanguageCount and above give no table.
TEST(StringTableTest, LooksUpTextsAndFallsBackToTheKey) {
    const StringTable english = StringTable::ForLanguage(kLanguageEnglish);
    EXPECT_EQ(english.getStringForKey("GENERAL_ERROR"), "An unexpected error occurred. Please try again.");
    EXPECT_EQ(english.getStringForKey("NO_SUCH_KEY"), "NO_SUCH_KEY");
    EXPECT_EQ(StringTable::ForLanguage(kLanguageRussian).getStringForKey("PLAYER_VOLUME"), "Громкость");

    const StringTable none; // no table at all
    EXPECT_EQ(none.getStringForKey("GENERAL_ERROR"), "GENERAL_ERROR");
    EXPECT_FALSE(StringTable::ForLanguage(-1).table().has_value());
    EXPECT_FALSE(StringTable::ForLanguage(kLanguageCount).table().has_value());

    // ROOMFIT_RESOURCES points at an empty temporary folder, so the Latvian table cannot be found.
    // Lookups must still fall back to the key rather than fail.
    roomfit::test::TempDir empty; // a resource folder without language folders
    const ScopedEnv resources("ROOMFIT_RESOURCES", empty.path().c_str());
    EXPECT_EQ(StringTable::ForLanguage(kLanguageLatvian).getStringForKey("AGREE"), "AGREE");
}

} // namespace
