// MultiLanguageSupport over a resource folder of the test's own: lookups,
// pages over plain entries, missing files, and language changes.
#include "ui/language/MultiLanguageSupport.h"

#include "language/Languages.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

using roomfit::test::ScopedEnv;

// Creates any missing parent folders first, so a language folder under the temporary root need not
// exist yet. The ASSERT leaves only this helper when the file cannot be opened, so the calling
// test goes on without the file.
void Write(const std::filesystem::path& path, const QByteArray& data) {
    std::filesystem::create_directories(path.parent_path());
    QFile file(QString::fromStdString(path.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Wraps the given key/string pairs in a property-list dictionary, so each test writes only its
// entries. An empty argument gives an empty but well-formed dictionary.
QByteArray Strings(const QByteArray& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
           "</dict></plist>\n";
}

// Each test gets a fresh temporary folder, and ROOMFIT_RESOURCES points at it for the test's
// lifetime. The language folders written under MLS there are therefore the ones
// MultiLanguageSupport reads.
class MultiLanguageSupportTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so temp already exists when its path is handed to
    // the ScopedEnv.
    MultiLanguageSupportTest() : mResources("ROOMFIT_RESOURCES", temp.path().c_str()) {}

    // For example, folder("Russian") gives <temp>/MLS/Russian, which is what
    // pathToCurrentLanguageFolder must return once Russian is chosen.
    std::filesystem::path folder(const char* language) const { return temp.path() / "MLS" / language; }

    roomfit::test::TempDir temp;
    ScopedEnv mResources;
};

// Before any language is chosen, both indices are -1, and every lookup, plain or attributed, falls
// back to the key itself.
TEST_F(MultiLanguageSupportTest, StartsWithoutLanguageOrTable) {
    const MultiLanguageSupport mls;
    EXPECT_EQ(mls.currentLanguage(), -1);
    EXPECT_EQ(mls.systemLanguage(), -1);
    EXPECT_EQ(mls.getStringForKey(QString("AGREE")), "AGREE");
    EXPECT_EQ(mls.getAttributedStringForKey("WELCOME_TEXT")->toPlainText(), "WELCOME_TEXT");
}

TEST_F(MultiLanguageSupportTest, LooksUpPlainTextsAndPages) {
    Write(folder("Russian") / "strings.plist", Strings("<key>AGREE</key><string>Принимаю</string>"
                                                       "<key>WELCOME_TEXT</key><string>plain welcome</string>"
                                                       "<key>ABOUT_TEXT</key><string>plain about</string>"));
    Write(folder("Russian") / "welcome.rtf", "{\\rtf1 {\\b \\u1055?\\u1088?\\u1080?}\\par second}");
    // This page has no closing brace, so the reader refuses it and the plain entry must survive.
    Write(folder("Russian") / "about.rtf", "{\\rtf1 cut short");
    Write(folder("Russian") / "player.rtf", "{\\rtf1 player page}");

    MultiLanguageSupport mls;
    mls.setLanguage(kLanguageRussian);
    EXPECT_EQ(mls.currentLanguage(), kLanguageRussian);
    EXPECT_EQ(mls.pathToCurrentLanguageFolder(), QString::fromStdString(folder("Russian").string()));

    EXPECT_EQ(mls.getStringForKey(QString("AGREE")), QString::fromUtf8("Принимаю"));
    // The std::string overload returns the same translation, encoded as UTF-8.
    EXPECT_EQ(mls.getStringForKey(std::string("AGREE")), "Принимаю"); // through the Engine's interface
    EXPECT_EQ(mls.getStringForKey(QString("MISSING")), "MISSING");
    const auto missing = mls.getAttributedStringForKey("MISSING");
    EXPECT_EQ(missing->toPlainText(), "MISSING");
    const auto plain = mls.getAttributedStringForKey("AGREE");
    EXPECT_EQ(plain->toPlainText(), QString::fromUtf8("Принимаю"));

    // The page wins over the plain entry of the same key.
    const auto welcome = mls.getAttributedStringForKey("WELCOME_TEXT");
    EXPECT_EQ(welcome->toPlainText(), QString::fromUtf8("При\nsecond"));
    // The first fragment of the first paragraph keeps the bold of its {\b ...} group.
    EXPECT_EQ(welcome->begin().begin().fragment().charFormat().fontWeight(), QFont::Bold);
    // Once the page is read, the plain lookup returns the page's text as well.
    EXPECT_EQ(mls.getStringForKey(QString("WELCOME_TEXT")), QString::fromUtf8("При\nsecond"));
    // A page that cannot be read leaves the table as it was.
    EXPECT_EQ(mls.getAttributedStringForKey("ABOUT_TEXT")->toPlainText(), "plain about");
    // A page is used even though the table has no PLAYER_TEXT entry. LICENSE_TEXT has neither an
    // entry nor a file, so it stays its key.
    EXPECT_EQ(mls.getAttributedStringForKey("PLAYER_TEXT")->toPlainText(), "player page");
    EXPECT_EQ(mls.getAttributedStringForKey("LICENSE_TEXT")->toPlainText(), "LICENSE_TEXT");

    // Each caller gets a copy of its own.
    mls.getAttributedStringForKey("PLAYER_TEXT")->setPlainText("changed");
    // Editing the returned document leaves what later calls receive unchanged.
    EXPECT_EQ(mls.getAttributedStringForKey("PLAYER_TEXT")->toPlainText(), "player page");
}

// Each language lacks a usable table in a different way: Japanese has only a page, Latvian an
// empty strings file, Chinese a key without a value, and English no folder at all. In every one,
// even an existing welcome page is not shown.
TEST_F(MultiLanguageSupportTest, WithoutStringTableEveryTextIsItsKey) {
    Write(folder("Japanese") / "welcome.rtf", "{\\rtf1 a page nobody reads}");
    Write(folder("Latvian") / "strings.plist", "");
    Write(folder("Latvian") / "welcome.rtf", "{\\rtf1 a page nobody reads}");
    Write(folder("Chinese") / "strings.plist", Strings("<key>AGREE</key>"));
    for (const int language : {kLanguageJapanese, kLanguageLatvian, kLanguageChinese, kLanguageEnglish}) {
        // A new instance for each language, so no table from an earlier iteration carries over.
        MultiLanguageSupport mls;
        mls.setLanguage(language); // English: no folder at all
        EXPECT_EQ(mls.getStringForKey(QString("AGREE")), "AGREE") << language;
        EXPECT_EQ(mls.getStringForKey(QString("WELCOME_TEXT")), "WELCOME_TEXT") << language;
        EXPECT_EQ(mls.getAttributedStringForKey("WELCOME_TEXT")->toPlainText(), "WELCOME_TEXT") << language;
    }
}

TEST_F(MultiLanguageSupportTest, ChoosingTheCurrentLanguageAgainReloadsNothing) {
    Write(folder("English") / "strings.plist", Strings("<key>AGREE</key><string>Agree</string>"));
    Write(folder("Latvian") / "strings.plist", Strings("<key>AGREE</key><string>Piekrītu</string>"));
    MultiLanguageSupport mls;
    mls.setLanguage(kLanguageLatvian);
    // loadCount counts folder loads: the first choice of a language loads once.
    EXPECT_EQ(mls.loadCount(), 1);
    mls.setLanguage(kLanguageLatvian);
    EXPECT_EQ(mls.loadCount(), 1);
    // An index out of range and -1 are both ignored. Nothing loads, and the current language stays
    // Latvian.
    mls.setLanguage(7); // no such language
    mls.setLanguage(-1);
    EXPECT_EQ(mls.loadCount(), 1);
    EXPECT_EQ(mls.currentLanguage(), kLanguageLatvian);
    mls.setLanguage(kLanguageEnglish);
    // A different language loads again and replaces the table, so AGREE now comes from the English
    // file.
    EXPECT_EQ(mls.loadCount(), 2);
    EXPECT_EQ(mls.getStringForKey(QString("AGREE")), "Agree");
}

TEST_F(MultiLanguageSupportTest, DetectsTheSystemLanguage) {
    // Native user-scope settings are read from the empty temporary folder instead of the user's
    // own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(temp.path().string()));
    // LANGUAGE, LC_ALL and LC_MESSAGES normally take precedence over LANG. Clearing them leaves
    // LANG alone to decide.
    const ScopedEnv language("LANGUAGE", nullptr);
    const ScopedEnv lcAll("LC_ALL", nullptr);
    const ScopedEnv lcMessages("LC_MESSAGES", nullptr);
    const ScopedEnv lang("LANG", "ja_JP.UTF-8");
    MultiLanguageSupport mls;
    mls.determineAndSetSystemLanguage();
    EXPECT_EQ(mls.systemLanguage(), kLanguageJapanese);
    EXPECT_EQ(mls.currentLanguage(), kLanguageJapanese);
    // Detection sets both the system and current language, yet loads no folder.
    EXPECT_EQ(mls.loadCount(), 0); // detection alone reads no files
}

} // namespace
