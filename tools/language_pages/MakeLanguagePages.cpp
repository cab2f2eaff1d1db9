// Writes resources/MLS/<Language>/ from tools/language_pages/texts/<Language>.txt.
//
// Source format, UTF-8, one item per line:
//   [strings]            KEY = text   (lines up to the first page)
//   [page welcome]       starts welcome.rtf
//   # Heading / ## Subheading / - list item / any other line: a paragraph
//   inline: **bold** and [link text](target); {VERSION} is the program's version
// Lines starting with // and blank lines are ignored. The output depends on
// nothing but the sources, so a rerun writes the same bytes.
#include "language/TextKeys.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// Each language needs <Language>.txt in the source folder and gets an output folder of the same
// name. The first language that fails stops the whole run.
const QStringList kLanguages = {"English", "Russian", "Japanese", "Chinese", "Latvian"};

// ASCII as is, the rest as \uN with one '?' fallback (RTF wants signed 16-bit N).
QString RtfEscape(const QString& text) {
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (c == '\\' || c == '{' || c == '}')
            out += QString("\\") + c;
        else if (u < 0x80)
            out += c;
        else
            out += QString("\\u%1?").arg(u > 32767 ? int(u) - 65536 : int(u));
    }
    return out;
}

// **bold** and [text](target) inside one paragraph.
QString Inline(const QString& line, const QString& where) {
    QString out;
    qsizetype at = 0;
    while (at < line.size()) {
        // Text between the bold markers is escaped but not parsed further, so a link inside bold
        // stays literal.
        if (line.mid(at, 2) == "**") {
            const qsizetype end = line.indexOf("**", at + 2);
            if (end < 0)
                throw std::runtime_error((where + ": ** not closed").toStdString());
            out += "{\\b " + RtfEscape(line.mid(at + 2, end - at - 2)) + "}";
            at = end + 2;
        } else if (line[at] == '[') {
            // The text ends at the first '](' and the target at the next ')'. Example: '[site](x)'
            // gives close 5 and end 8, so text is 'site' and target is 'x'.
            const qsizetype close = line.indexOf("](", at);
            const qsizetype end = close < 0 ? -1 : line.indexOf(')', close);
            if (end < 0)
                throw std::runtime_error((where + ": link not closed").toStdString());
            const QString text = line.mid(at + 1, close - at - 1);
            const QString target = line.mid(close + 2, end - close - 2);
            // \cf2 picks the third entry of the colour table written in RtfPage, the blue (26, 95,
            // 180). Entry 0 is the default colour.
            out += "{\\field{\\*\\fldinst HYPERLINK \"" + RtfEscape(target) + "\"}{\\fldrslt{\\ul\\cf2 " +
                   RtfEscape(text) + "}}}";
            at = end + 1;
        } else {
            // Plain text runs to the next '**' or '[', whichever comes first, or to the line's
            // end.
            const qsizetype next = std::min(line.indexOf("**", at) < 0 ? line.size() : line.indexOf("**", at),
                                            line.indexOf('[', at) < 0 ? line.size() : line.indexOf('[', at));
            out += RtfEscape(line.mid(at, next - at));
            at = next;
        }
    }
    return out;
}

QString RtfPage(const QStringList& lines, const QString& where) {
    QString rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n"
                  "{\\fonttbl{\\f0\\fnil\\fcharset0 Sans;}}\n"
                  "{\\colortbl;\\red0\\green0\\blue0;\\red26\\green95\\blue180;}\n";
    for (const QString& line : lines) {
        if (line.startsWith("## "))
            rtf += "{\\pard\\sb160\\sa80\\b\\fs28 " + Inline(line.mid(3), where) + "\\par}\n";
        else if (line.startsWith("# "))
            rtf += "{\\pard\\sa160\\b\\fs34 " + Inline(line.mid(2), where) + "\\par}\n";
        else if (line.startsWith("- "))
            rtf += "{\\pard\\li360\\fi-240\\sa60 \\u8226? " + Inline(line.mid(2), where) + "\\par}\n";
        else
            rtf += "{\\pard\\sa120 " + Inline(line, where) + "\\par}\n";
    }
    return rtf + "}\n";
}

// Quotes are left alone because the text only lands inside element content, never inside
// attributes.
QString XmlEscape(QString text) {
    return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

void Write(const QString& path, const QByteArray& data) {
    QFile file(path);
    // A short write fails just like a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

void MakeLanguage(const QString& sourcePath, const QString& outputFolder) {
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + sourcePath).toStdString());
    // Lists keep the source order, so reruns write the same bytes. A duplicate key is written
    // twice.
    QList<QPair<QString, QString>> strings;
    QList<QPair<QString, QStringList>> pages;
    const QStringList lines = QString::fromUtf8(source.readAll()).split('\n');
    for (qsizetype number = 0; number < lines.size(); ++number) {
        // Lines are trimmed, so indentation never changes a line's kind.
        const QString line = lines[number].trimmed();
        const QString where = sourcePath + ":" + QString::number(number + 1);
        // '[strings]' is only skipped. Any KEY = text line before the first page is a string
        // whether or not that header is present.
        if (line.isEmpty() || line.startsWith("//") || line == "[strings]")
            continue;
        if (line.startsWith("[page ") && line.endsWith(']')) {
            // For '[page welcome]', mid(6, 14 − 7) drops '[page ' and ']', which leaves 'welcome'.
            pages.append({line.mid(6, line.size() - 7), {}});
        } else if (!pages.isEmpty()) {
            // Once a page has begun, every later line belongs to the newest page, so strings
            // cannot follow pages.
            pages.back().second.append(QString(line).replace("{VERSION}", ROOMFIT_VERSION));
        } else {
            const qsizetype equals = line.indexOf(" = ");
            if (equals < 0)
                throw std::runtime_error((where + ": expected KEY = text").toStdString());
            // The split is at the first ' = ', so the text itself may contain ' = '.
            strings.append({line.left(equals), line.mid(equals + 3)});
        }
    }

    // Every key the program expects must have a text. Keys it does not expect are still written.
    for (const char* key : kStringKeys) {
        if (std::none_of(strings.begin(), strings.end(), [&](const auto& s) { return s.first == key; }))
            throw std::runtime_error((sourcePath + ": no text for " + key).toStdString());
    }
    QDir().mkpath(outputFolder);
    QString plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                    "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, text] : strings)
        plist += "\t<key>" + XmlEscape(key) + "</key>\n\t<string>" + XmlEscape(text) + "</string>\n";
    Write(QDir(outputFolder).filePath(kStringsFileName), (plist + "</dict>\n</plist>\n").toUtf8());

    for (const RichTextPage& page : kRichTextPages) {
        // chopped(4) strips a four-character extension, so 'welcome.rtf' becomes 'welcome' and
        // matches the [page] name.
        const QString name = QString(page.file).chopped(4);
        const auto found =
            std::find_if(pages.begin(), pages.end(), [&](const auto& p) { return p.first == name; });
        if (found == pages.end())
            throw std::runtime_error((sourcePath + ": no page " + name).toStdString());
        Write(QDir(outputFolder).filePath(page.file),
              RtfPage(found->second, sourcePath + " " + name).toLatin1());
    }
}

} // namespace

int main(int argc, char** argv) {
    // Exit 2 for wrong usage, 1 for any failed language, 0 once every language is written.
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_language_pages SOURCE_FOLDER MLS_FOLDER\n");
        return 2;
    }
    try {
        for (const QString& language : kLanguages)
            MakeLanguage(QDir(argv[1]).filePath(language + ".txt"), QDir(argv[2]).filePath(language));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_language_pages: %s\n", error.what());
        return 1;
    }
    return 0;
}
