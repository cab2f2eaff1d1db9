// The string-table reader: well-formed tables, everything that is not one,
// and a table written by a real peer (Python's plistlib).
#include "language/PropertyListReader.h"

#include "tests/support/TempDir.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Wraps a body in the XML declaration, the DOCTYPE and the plist root of a property list file, so
// each case only has to spell out its dictionary.
QByteArray Plist(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" +
           body + "</plist>\n";
}

// Only string values are kept, so the integer and the nested dictionary are skipped. Entities and
// character references are resolved, and the empty string element still counts. That leaves three
// entries, and AGREE keeps its later value.
TEST(PropertyListReaderTest, ReadsTheStringsOfTheDictionary) {
    const auto table = ParseStringsPropertyList(
        Plist("<dict>\n\t<key>AGREE</key>\n\t<string>Agree</string>\n"
              "\t<key>Q</key><string>&lt;a &amp; b&gt; &#x41F;</string>\n"
              "\t<key>EMPTY</key><string/>\n"
              "\t<key>N</key><integer>3</integer>\n" // not a string: skipped
              "\t<key>D</key><dict><key>x</key><array><string>y</string></array></dict>\n"
              "\t<key>AGREE</key><string>Again</string>\n" // the later entry wins
              "</dict>"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->size(), 3);
    EXPECT_EQ(table->value("AGREE"), "Again");
    EXPECT_EQ(table->value("Q"), QString::fromUtf8("<a & b> П"));
    EXPECT_TRUE(table->contains("EMPTY"));
}

// Each case must give no table at all, never a partial one. A dict without the plist wrapper, a
// root that is not a dictionary, a key or value without its partner, markup inside a string, stray
// text, and a second root or dictionary are each rejected.
TEST(PropertyListReaderTest, AnythingElseGivesNoTable) {
    // Forty arrays nested under one key; the reader must refuse this depth instead of descending
    // through it.
    QByteArray deep = "<dict><key>k</key>";
    for (int i = 0; i < 40; ++i)
        deep += "<array>";
    for (int i = 0; i < 40; ++i)
        deep += "</array>";
    deep += "</dict>";
    // In the oversized case the string alone is kMaxPropertyListBytes long, so the wrapper's
    // markup takes the document past the limit.
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", ""},
        {"not XML", "\x89PNG\r\n\x1a\n\0\0\0"},
        {"root is a dictionary", "<dict><key>a</key><string>b</string></dict>"},
        {"root holds an array", Plist("<array><string>b</string></array>")},
        {"cut short", Plist("<dict><key>a</key><string>b</string>").left(120)},
        {"key without value", Plist("<dict><key>a</key></dict>")},
        {"value without key", Plist("<dict><string>b</string></dict>")},
        {"markup inside a string", Plist("<dict><key>a</key><string>b<b>c</b></string></dict>")},
        {"text between entries", Plist("<dict>oops<key>a</key><string>b</string></dict>")},
        {"two roots", Plist("<dict></dict>") + "<plist/>"},
        {"second dictionary", Plist("<dict></dict><dict></dict>")},
        {"nested too deep", Plist(deep)},
        {"oversized",
         Plist("<dict><key>a</key><string>" + QByteArray(kMaxPropertyListBytes, 'x') + "</string></dict>")},
    };
    for (const auto& [name, data] : cases)
        EXPECT_FALSE(ParseStringsPropertyList(data)) << name;
    // An empty dictionary is the boundary: it yields an empty table, not a missing one.
    EXPECT_TRUE(ParseStringsPropertyList(Plist("<dict/>"))) << "an empty table is still a table";
}

// Each entity after a0 is ten references to the one before, so a full expansion of a11 would be
// 10^11 copies of the word. The reader may reject the document or bound it. The test passes either
// way, as long as any text it keeps stays under 2^20 characters.
TEST(PropertyListReaderTest, EntityExpansionStaysBounded) {
    // A "billion laughs" document must neither hang nor swell.
    QByteArray dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY a0 \"laugh\">\n";
    for (int i = 1; i < 12; ++i)
        dtd += "<!ENTITY a" + QByteArray::number(i) + " \"" +
               QByteArray("&a" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    dtd += "]>\n<plist><dict><key>k</key><string>&a11;</string></dict></plist>";
    const auto table = ParseStringsPropertyList(dtd);
    if (table) {
        EXPECT_LT(table->value("k").size(), 1 << 20);
    }
}

// Both a file that does not exist and a path naming a folder must give no table.
TEST(PropertyListReaderTest, MissingFileGivesNoTable) {
    roomfit::test::TempDir temp;
    EXPECT_FALSE(ReadStringsPropertyList(QString::fromStdString(temp.file("strings.plist"))));
    EXPECT_FALSE(ReadStringsPropertyList(QString::fromStdString(temp.path().string()))); // a folder
}

// python3 writes a real XML property list holding non-Latin texts, markup characters and an
// integer. The reader must return the six strings unchanged and skip the integer. A missing
// python3, or one that has not finished within 30 seconds, fails the test rather than skipping it.
TEST(PropertyListReaderTest, ReadsWhatPythonsPlistlibWrites) {
    roomfit::test::TempDir temp;
    const QString path = QString::fromStdString(temp.file("strings.plist"));
    QProcess python;
    python.start("python3",
                 {"-c",
                  "import plistlib, sys\n"
                  "table = {'AGREE': 'Agree', 'RU': 'Громкость', 'JA': '補正あり', 'ZH': '测量声道',\n"
                  "         'LV': 'Mērīt kanālu', 'MARKUP': '<b> & \"q\" \\'s\\'', 'NUMBER': 7}\n"
                  "with open(sys.argv[1], 'wb') as f: plistlib.dump(table, f, fmt=plistlib.FMT_XML)\n",
                  path});
    ASSERT_TRUE(python.waitForFinished(30000)) << "python3 is a test dependency (scripts/install-deps)";
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const auto table = ReadStringsPropertyList(path);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->size(), 6); // the integer is skipped
    EXPECT_EQ(table->value("RU"), QString::fromUtf8("Громкость"));
    EXPECT_EQ(table->value("JA"), QString::fromUtf8("補正あり"));
    EXPECT_EQ(table->value("ZH"), QString::fromUtf8("测量声道"));
    EXPECT_EQ(table->value("LV"), QString::fromUtf8("Mērīt kanālu"));
    // The markup characters must come back exactly as the Python source wrote them, with no
    // escapes left over.
    EXPECT_EQ(table->value("MARKUP"), "<b> & \"q\" 's'");
}

} // namespace
