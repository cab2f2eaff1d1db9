// The shipped language resources: every key and every page in every language,
// in the script of the language.
#include "ui/language/MultiLanguageSupport.h"

#include "language/Languages.h"
#include "language/TextKeys.h"
#include "ui/language/RtfReader.h"

#include <QDir>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Returns true as soon as any code point of the text passes the given script test. The text is
// first turned into UCS-4 so that characters outside the Basic Multilingual Plane count as one
// code point and not as two surrogate halves.
bool Contains(const QString& text, const std::function<bool(char32_t)>& inScript) {
    const auto ucs4 = text.toUcs4();
    return std::any_of(ucs4.begin(), ucs4.end(), inScript);
}

// Covers the basic upper- and lower-case Cyrillic letters from U+0410 to U+044F; Ё and ё lie
// outside this range, so a page written only in them would not match.
bool Cyrillic(char32_t c) {
    return c >= 0x0410 && c <= 0x044F;
}
// Covers the Hiragana and Katakana blocks together. Japanese pages are recognised by their kana,
// because Han characters alone would not tell them apart from Chinese.
bool Kana(char32_t c) {
    return c >= 0x3040 && c <= 0x30FF;
}
bool Han(char32_t c) {
    return c >= 0x4E00 && c <= 0x9FFF;
}
bool LatvianLetter(char32_t c) {
    // Matches only the listed letters with macron, caron or cedilla, so a Latvian page written in
    // plain ASCII letters fails the check.
    return QString::fromUtf8("āēīūčšžķļņģĀĒĪŪČŠŽĶĻŅĢ").toUcs4().contains(c);
}

TEST(ShippedTextsTest, EveryLanguageLoadsEveryKeyAndPage) {
    for (int language = 0; language < kLanguageCount; ++language) {
        const std::string name = LanguageFolderName(language).toStdString();
        MultiLanguageSupport mls;
        mls.setLanguage(language);
        for (const char* key : kStringKeys)
            EXPECT_NE(mls.getStringForKey(QString(key)), key) << name << " " << key;
        for (const RichTextPage& page : kRichTextPages) {
            // Read directly too: a page that fails to read would otherwise show its key.
            const auto document = ReadRtfFile(QDir(mls.pathToCurrentLanguageFolder()).filePath(page.file));
            ASSERT_TRUE(document) << name << " " << page.file;
            EXPECT_GE(document->blockCount(), 1);
            const QString text = mls.getStringForKey(QString(page.key));
            // More than 20 characters after trimming: an empty page or a short placeholder fails
            // here even when its file reads correctly.
            EXPECT_GT(text.trimmed().size(), 20) << name << " " << page.file;
            switch (language) {
            case kLanguageRussian:
                EXPECT_TRUE(Contains(text, Cyrillic)) << page.file;
                break;
            case kLanguageJapanese:
                EXPECT_TRUE(Contains(text, Kana)) << page.file;
                break;
            case kLanguageChinese:
                EXPECT_TRUE(Contains(text, Han)) << page.file;
                EXPECT_FALSE(Contains(text, Kana)) << page.file; // no Japanese text by mistake
                break;
            case kLanguageLatvian:
                EXPECT_TRUE(Contains(text, LatvianLetter)) << page.file;
                break;
            default:
                // Any other language must not contain Cyrillic letters or any code point above
                // U+2FFF. That range takes in kana and Han, so Russian, Japanese or Chinese text
                // pasted into the wrong language is caught.
                EXPECT_FALSE(Contains(text, [](char32_t c) { return c > 0x2FFF || Cyrillic(c); }))
                    << page.file;
            }
        }
    }
}

TEST(ShippedTextsTest, AboutPageLinksTheLicencesOfOurLibraries) {
    for (int language = 0; language < kLanguageCount; ++language) {
        MultiLanguageSupport mls;
        mls.setLanguage(language);
        const auto about = mls.getAttributedStringForKey("ABOUT_TEXT");
        QStringList links;
        // Walks every block and every fragment in it, and collects the target of each fragment
        // formatted as a link.
        for (QTextBlock block = about->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isAnchor())
                    links.append(it.fragment().charFormat().anchorHref());
            }
        }
        for (const char* licence : {"https://www.gnu.org/licenses/lgpl-3.0.html",
                                    "https://www.gnu.org/licenses/old-licenses/gpl-2.0.html",
                                    "https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html"})
            EXPECT_TRUE(links.contains(licence))
                << LanguageFolderName(language).toStdString() << " " << licence;
        // The About text must also name the build's version, in every language.
        EXPECT_TRUE(about->toPlainText().contains(ROOMFIT_VERSION));
    }
}

} // namespace
