// The RTF reader: a table of small inputs and what they must give, inputs it
// must refuse, and a file written by a real peer (pandoc).
#include "ui/language/RtfReader.h"

#include "tests/support/TempDir.h"

#include <QProcess>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// One run of text with the attributes the reader sets.
struct TextRun {
    // Raw fragment text. Runs merges neighbouring fragments, so one run may span several
    // fragments.
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QString color; // "#rrggbb", empty for the automatic colour
    QString href;
    QString family;
    double points = 0; // 0: default size

    // The defaulted comparison covers every field, including text. Runs clears text on both sides
    // to compare attributes only.
    bool operator==(const TextRun&) const = default;

    // Each setter returns *this, so a case can chain attributes, as in R("go").b().u().to(...).
    TextRun& b() {
        bold = true;
        return *this;
    }
    TextRun& i() {
        italic = true;
        return *this;
    }
    TextRun& u() {
        underline = true;
        return *this;
    }
    TextRun& in(const QString& value) {
        color = value;
        return *this;
    }
    TextRun& to(const QString& value) {
        href = value;
        return *this;
    }
    TextRun& font(const QString& value) {
        family = value;
        return *this;
    }
    TextRun& size(double value) {
        points = value;
        return *this;
    }
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print runs in failure
// messages. Booleans print as 0 or 1.
void PrintTo(const TextRun& run, std::ostream* out) {
    *out << "{\"" << run.text.toStdString() << "\" b" << run.bold << " i" << run.italic << " u"
         << run.underline << " " << run.color.toStdString() << " " << run.href.toStdString() << " "
         << run.family.toStdString() << " " << run.points << "}";
}

// A run of the given text with no attributes, matching a fragment that carries no formatting.
TextRun R(const QString& text) {
    TextRun run;
    run.text = text;
    return run;
}

// Adjacent fragments with equal attributes count as one run.
std::vector<TextRun> Runs(const QTextDocument& document) {
    std::vector<TextRun> runs;
    // runs is not reset per block, so equal runs on either side of a paragraph break merge into
    // one.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            TextRun run = R(it.fragment().text());
            // Any weight from QFont::Bold upward counts as bold.
            run.bold = f.fontWeight() >= QFont::Bold;
            run.italic = f.fontItalic();
            run.underline = f.fontUnderline();
            // The colour is read only when a foreground brush is set explicitly. Text in the
            // automatic colour therefore compares equal to a run built without in().
            run.color =
                f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color().name() : QString();
            run.href = f.anchorHref();
            // Only the first family is kept; a fragment without one gives an empty string.
            run.family = f.fontFamilies().toStringList().value(0);
            // A fragment without an explicit size gives 0, like a run built without size().
            run.points = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : 0;
            // Both the new run and the last one are compared with their text cleared. For example,
            // bold "a" followed by bold "b" becomes one bold run "ab".
            TextRun text = run;
            text.text.clear();
            if (!runs.empty()) {
                TextRun last = runs.back();
                last.text.clear();
                if (last == text) {
                    runs.back().text += run.text;
                    continue;
                }
            }
            runs.push_back(run);
        }
    }
    return runs;
}

struct Case {
    const char* name;
    QByteArray rtf;
    QString text;              // the document's raw text, paragraphs separated by U+2029
    std::vector<TextRun> runs; // empty: not checked
};

// toRawText keeps paragraph separators as U+2029, so where each paragraph breaks shows in the
// compared text.
TEST(RtfReaderTest, TableOfInputs) {
    const QString par(QChar::ParagraphSeparator);
    const Case cases[] = {
        {"paragraphs", "{\\rtf1 Hello\\par World}", "Hello" + par + "World", {}},
        {"bold, italic, underline and their 0 forms",
         "{\\rtf1 a\\b b\\b0 c\\i d\\i0\\ul e\\ulnone f\\ul g\\ul0 h}",
         "abcdefgh",
         {R("a"), R("b").b(), R("c"), R("d").i(), R("e").u(), R("f"), R("g").u(), R("h")}},
        {"nested groups restore the formatting",
         "{\\rtf1 {\\b a{\\i b}c}d}",
         "abcd",
         {R("a").b(), R("b").b().i(), R("c").b(), R("d")}},
        {"\\uN with \\uc1 fallback",
         "{\\rtf1\\uc1 \\u1044?\\u26085?\\u-15032?x}",
         QString::fromUtf8("Д日안x"),
         {}},
        {"\\uc2 skips two \\'hh fallbacks", "{\\rtf1\\uc2\\u1044\\'c4\\'c4x}", QString::fromUtf8("Дx"), {}},
        {"\\uc0 skips nothing", "{\\rtf1\\uc0\\u1044 x}", QString::fromUtf8("Дx"), {}},
        {"the fallback count is kept per group",
         "{\\rtf1\\uc1{\\uc3 \\u1044 abc}\\u1044?d}",
         QString::fromUtf8("ДДd"),
         {}},
        {"\\'hh in code page 1251",
         "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}",
         QString::fromUtf8("Привет"),
         {}},
        {"\\'hh in code page 1257",
         "{\\rtf1\\ansi\\ansicpg1257 M\\'e7r\\'eet}",
         QString::fromUtf8("Mērīt"),
         {}},
        {"\\'hh in the default code page 1252", "{\\rtf1\\ansi caf\\'e9}", QString::fromUtf8("café"), {}},
        {"\\'hh in a Cyrillic font's charset",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 \\'c4\\'e0}",
         QString::fromUtf8("Да"),
         {}},
        {"ignorable destinations and tables show nothing",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}"
         "{\\info{\\title T}{\\author A}}{\\*\\unknown hidden{\\b deeper}}{\\*\\generator G;}shown}",
         "shown",
         {}},
        {"colour table",
         "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\cf1 r\\cf2 b\\cf0 a\\cf9 z}",
         "rbaz",
         {R("r").in("#ff0000"), R("b").in("#0000ff"), R("az")}},
        {"font table, family only",
         "{\\rtf1{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss{\\*\\panose "
         "0}Arial;}}\\f1 x\\f0 y\\f7 z}",
         "xyz",
         {R("x").font("Arial"), R("y").font("Times New Roman"), R("z")}},
        {"font size in half points",
         "{\\rtf1\\fs40 big\\fs0 normal}",
         "bignormal",
         {R("big").size(20), R("normal")}},
        {"\\plain resets the character formatting",
         "{\\rtf1\\b\\i\\fs30 x\\plain y}",
         "xy",
         {R("x").b().i().size(15), R("y")}},
        {"field hyperlink",
         "{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK \"https://example.org/a\"}{\\fldrslt here}} now}",
         "see here now",
         {R("see "), R("here").to("https://example.org/a"), R(" now")}},
        {"field hyperlink with a grouped instruction and formatted result",
         "{\\rtf1{\\field{\\*\\fldinst{HYPERLINK \"https://x.org\" }}{\\fldrslt{\\ul\\b go}}}}",
         "go",
         {R("go").b().u().to("https://x.org")}},
        {"a field that is no link", "{\\rtf1{\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}}", "3", {R("3")}},
        {"line break, tab and special characters",
         "{\\rtf1 a\\line b\\tab c\\~d\\-e\\_f\\{\\}\\\\}",
         "a" + QString(QChar::LineSeparator) + "b\tc" + QChar(0x00A0) + "d" + QChar(0x00AD) + "e" +
             QChar(0x2011) + "f{}\\",
         {}},
        {"unknown control words are skipped", "{\\rtf1\\foo12\\barbaz a\\sa120\\expndtw-3 b}", "ab", {}},
        {"line ends are no text", "{\\rtf1 a\r\nb\nc}", "abc", {}},
        {"binary data is skipped", QByteArray("{\\rtf1 a\\bin3 {\0}b}", 19), "ab", {}},
        {"text after the document is ignored", "{\\rtf1 a}trailing", "a", {}},
    };
    // SCOPED_TRACE names the case in any failure message from this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = ReadRtf(c.rtf);
        // A refused input stops the whole test here, since later cases would only fail on the null
        // document.
        ASSERT_TRUE(document);
        EXPECT_EQ(document->toRawText(), c.text);
        // Cases with an empty run list check text only.
        if (!c.runs.empty()) {
            EXPECT_EQ(Runs(*document), c.runs);
        }
    }
}

TEST(RtfReaderTest, Alignment) {
    // \qc centres a, and \pard returns b to left. \qr sets c to the right, and the group centres
    // d. Once the group closes, e is right-aligned again, because the group's paragraph formatting
    // ends with it.
    const auto document = ReadRtf("{\\rtf1\\qc a\\par\\pard b\\par\\qr c\\par{\\qc d\\par}e}");
    ASSERT_TRUE(document);
    std::vector<Qt::Alignment> alignments;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        alignments.push_back(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask);
    EXPECT_EQ(alignments, (std::vector<Qt::Alignment>{Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignRight,
                                                      Qt::AlignHCenter, Qt::AlignRight}));
}

TEST(RtfReaderTest, RefusesWhatIsNotCompleteRtf) {
    // 100,000 nested groups, balanced and closed. Only the depth can make the reader refuse it.
    QByteArray deep = "{\\rtf1 ";
    for (int i = 0; i < 100000; ++i)
        deep += "{";
    deep += "x";
    for (int i = 0; i < 100000; ++i)
        deep += "}";
    deep += "}";
    // More \par words than the paragraph limit allows, in an otherwise valid document.
    QByteArray manyParagraphs = "{\\rtf1 " + QByteArray("\\par ").repeated(kMaxRtfParagraphs + 1) + "}";
    // Each repetition yields two runs, bold "a" and plain "b", and neighbouring repetitions never
    // merge. Even when kMaxRtfTextRuns is odd, the repetitions give at least kMaxRtfTextRuns + 1
    // runs.
    QByteArray manyRuns = "{\\rtf1 " + QByteArray("\\b a\\b0 b").repeated(kMaxRtfTextRuns / 2 + 1) + "}";
    // 50 << 20 gives 52,428,800 plain letters inside a complete document, so only the length is at
    // issue.
    QByteArray fiftyMegabytes = "{\\rtf1 " + QByteArray(50 << 20, 'a') + "}";
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", ""},
        {"plain text", "Hello, world"},
        {"binary", QByteArray("\x7f"
                              "ELF\x02\x01\x01\0\0\0",
                              10)},
        {"only the start", "{\\rt"},
        {"truncated mid-group", "{\\rtf1 {\\b bold"},
        {"truncated in \\'hh", "{\\rtf1 \\'c"},
        {"truncated after a backslash", "{\\rtf1 \\"},
        {"nested 100,000 groups deep", deep},
        {"too many paragraphs", manyParagraphs},
        {"too many changes of formatting", manyRuns},
        {"50 MB long", fiftyMegabytes},
    };
    // Every input must give a null document rather than a partial one.
    for (const auto& [name, data] : cases)
        EXPECT_FALSE(ReadRtf(data)) << name;

    // The outer group plus kMaxRtfGroupDepth - 1 more gives exactly kMaxRtfGroupDepth open groups.
    // kMaxRtfGroupDepth closing braces then close all of them, so depth at the limit is accepted.
    QByteArray deepButAllowed = "{\\rtf1 ";
    for (int i = 1; i < kMaxRtfGroupDepth; ++i)
        deepButAllowed += "{";
    deepButAllowed += "x" + QByteArray(kMaxRtfGroupDepth, '}');
    const auto document = ReadRtf(deepButAllowed);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->toRawText(), "x");
}

TEST(RtfReaderTest, MissingOrUnreadableFileGivesNothing) {
    roomfit::test::TempDir temp;
    // The name is never created in the folder, so the file is missing. The next call passes the
    // folder itself, which cannot be read as a file.
    EXPECT_FALSE(ReadRtfFile(QString::fromStdString(temp.file("missing.rtf"))));
    EXPECT_FALSE(ReadRtfFile(QString::fromStdString(temp.path().string())));
}

TEST(RtfReaderTest, ReadsWhatPandocWrites) {
    QProcess pandoc;
    // pandoc reads markdown from standard input and writes a standalone RTF document to standard
    // output.
    pandoc.start("pandoc", {"-f", "markdown", "-t", "rtf", "--standalone"});
    ASSERT_TRUE(pandoc.waitForStarted(10000)) << "pandoc is a test dependency (scripts/install-deps)";
    pandoc.write("# Title\n\nSome **bold** and *italic* text with a [link](https://example.org/page).\n\n"
                 "Русский текст, 日本語のテキスト, 中文文本, latviešu valoda.\n");
    // Closing the write channel ends pandoc's input; without it, pandoc would wait and the finish
    // timeout would expire.
    pandoc.closeWriteChannel();
    ASSERT_TRUE(pandoc.waitForFinished(30000));
    ASSERT_EQ(pandoc.exitCode(), 0) << pandoc.readAllStandardError().toStdString();
    const auto document = ReadRtf(pandoc.readAllStandardOutput());
    ASSERT_TRUE(document);

    // Splitting with SkipEmptyParts drops any empty paragraphs, so only the three with text are
    // counted.
    const QStringList paragraphs = document->toPlainText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(paragraphs.size(), 3) << document->toPlainText().toStdString();
    EXPECT_EQ(paragraphs[0], "Title");
    EXPECT_EQ(paragraphs[1], "Some bold and italic text with a link.");
    EXPECT_EQ(paragraphs[2],
              QString::fromUtf8("Русский текст, 日本語のテキスト, 中文文本, latviešu valoda."));
    const std::vector<TextRun> runs = Runs(*document);
    // Returns the first run whose text matches exactly, or an empty run when none does. A missing
    // run then fails the checks below rather than dereferencing past the end.
    const auto find = [&](const QString& text) {
        const auto it =
            std::find_if(runs.begin(), runs.end(), [&](const TextRun& r) { return r.text == text; });
        return it == runs.end() ? TextRun{} : *it;
    };
    EXPECT_TRUE(find("bold").bold);
    EXPECT_TRUE(find("italic").italic);
    EXPECT_EQ(find("link").href, "https://example.org/page");
    EXPECT_EQ(find("Some ").family, "Helvetica");
}

} // namespace
