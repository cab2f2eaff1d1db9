/*
 * Turns RTF bytes into a QTextDocument that keeps bold, italic, underline, size, colour, font
 * family, paragraph alignment and hyperlinks, and drops everything else. RtfParser reads the bytes
 * once: a brace pushes or pops a GroupState copied from the enclosing group, control words change
 * that state or fill the font, colour and field tables, and text characters gather into a pending
 * run. flush inserts the pending run with a single format whenever the formatting changes or a
 * paragraph ends. Data that does not start with {\rtf, ends inside a group or passes a size,
 * depth, run, character, paragraph, font or colour limit gives null rather than a partial
 * document.
 */
#include "ui/language/RtfReader.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using CodePageTable = std::array<char16_t, 128>; // bytes 0x80 to 0xFF

// Windows code pages for \'hh bytes; 1252 is the default of \ansi.
constexpr CodePageTable kCp1250 = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};
constexpr CodePageTable kCp1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};
constexpr CodePageTable kCp1252 = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF};
constexpr CodePageTable kCp1257 = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0xFFFD, 0x2039, 0xFFFD,
    0x00A8, 0x02C7, 0x00B8, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0xFFFD, 0x203A, 0xFFFD, 0x00AF, 0x02DB, 0xFFFD, 0x00A0, 0xFFFD, 0x00A2, 0x00A3, 0x00A4, 0xFFFD, 0x00A6,
    0x00A7, 0x00D8, 0x00A9, 0x0156, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00C6, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00F8, 0x00B9, 0x0157, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00E6, 0x0104,
    0x012E, 0x0100, 0x0106, 0x00C4, 0x00C5, 0x0118, 0x0112, 0x010C, 0x00C9, 0x0179, 0x0116, 0x0122, 0x0136,
    0x012A, 0x013B, 0x0160, 0x0143, 0x0145, 0x00D3, 0x014C, 0x00D5, 0x00D6, 0x00D7, 0x0172, 0x0141, 0x015A,
    0x016A, 0x00DC, 0x017B, 0x017D, 0x00DF, 0x0105, 0x012F, 0x0101, 0x0107, 0x00E4, 0x00E5, 0x0119, 0x0113,
    0x010D, 0x00E9, 0x017A, 0x0117, 0x0123, 0x0137, 0x012B, 0x013C, 0x0161, 0x0144, 0x0146, 0x00F3, 0x014D,
    0x00F5, 0x00F6, 0x00F7, 0x0173, 0x0142, 0x015B, 0x016B, 0x00FC, 0x017C, 0x017E, 0x02D9};

// Any number without a table of its own uses 1252; for example, an \ansicpg1253 document decodes
// its bytes through the 1252 table.
const CodePageTable& CodePage(int number) {
    switch (number) {
    case 1250:
        return kCp1250;
    case 1251:
        return kCp1251;
    case 1257:
        return kCp1257;
    default:
        return kCp1252; // the RTF default, and the best guess for any other
    }
}

// The code page of a font's \fcharset, 0 when it follows \ansicpg.
int CodePageOfCharset(int charset) {
    switch (charset) {
    case 238:
        return 1250;
    case 204:
        return 1251;
    case 186:
        return 1257;
    default:
        return 0;
    }
}

// More fonts or colours than any document needs mark a hostile file.
constexpr qsizetype kMaxFonts = 4096;
constexpr size_t kMaxColors = 4096;

// Where a group's characters go. A group starts with its parent's destination, and a control word
// changes it for the rest of that group only.
enum class Destination { Text, Skip, FontTable, ColorTable, FieldInstruction };

// Character formatting that RTF keeps per group.
struct CharacterState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 0; // 0: the document's default size
    int color = 0;      // colour table index; 0 is the automatic colour
    int font = -1;      // font table number; -1: the document's default font
    QString anchor;     // link target inside a field result

    // The defaulted comparison lets text start a new run exactly when any field differs from the
    // pending run's, the anchor included.
    bool operator==(const CharacterState&) const = default;
};

struct GroupState {
    Destination destination = Destination::Text;
    CharacterState character;
    Qt::Alignment alignment = Qt::AlignLeft;
    int unicodeSkip = 1; // \ucN: fallback characters after each \uN
    int field = -1;      // index of the enclosing field's instruction
};

struct Font {
    QString family;
    // 0: the document's \ansicpg page applies.
    int codePage = 0;
};

// Destinations that hold no text to show.
bool IsSkippedDestination(const QByteArray& word) {
    // The content and nested groups of these destinations are dropped, as are those of any word
    // that follows \*.
    static const QByteArrayList kWords = {"stylesheet",   "info",      "pict",
                                          "header",       "headerl",   "headerr",
                                          "headerf",      "footer",    "footerl",
                                          "footerr",      "footerf",   "footnote",
                                          "object",       "listtable", "listoverridetable",
                                          "revtbl",       "rsidtbl",   "xmlnstbl",
                                          "filetbl",      "themedata", "colorschememapping",
                                          "latentstyles", "datastore", "nonshppict",
                                          "generator",    "pgdsctbl",  "annotation",
                                          "atnid",        "atnauthor", "xe",
                                          "tc",           "bkmkstart", "bkmkend",
                                          "template",     "userprops", "docvar",
                                          "mmathPr",      "shp"};
    return kWords.contains(word);
}

// The link target of a field instruction such as HYPERLINK "https://…" or
// HYPERLINK \l "part"; empty when the field is not a hyperlink.
QString HyperlinkTarget(const QString& instruction) {
    // Example: HYPERLINK \l "part" leaves rest as \l "part". The loop sees \l and sets local,
    // moves past the next space, reads the quoted target and returns #part.
    const QStringList words = instruction.simplified().split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty() || words.front().compare("HYPERLINK", Qt::CaseInsensitive) != 0)
        return {};
    const QString rest = instruction.simplified().mid(words.front().size()).trimmed();
    bool local = false;
    qsizetype at = 0;
    while (at < rest.size()) {
        if (rest[at] == ' ') {
            ++at;
        } else if (rest[at] == '\\') {
            local = local || rest.mid(at, 2) == "\\l";
            // A switch runs to the next space; when no space follows, the switch ends the
            // instruction and there is no target.
            at = std::max(rest.indexOf(' ', at), at + 1);
            if (rest.indexOf(' ', at - 1) < 0)
                break;
        } else {
            QString target;
            if (rest[at] == '"') {
                const qsizetype end = rest.indexOf('"', at + 1);
                // An unclosed quote takes the rest of the instruction as the target.
                target = rest.mid(at + 1, end < 0 ? -1 : end - at - 1);
            } else {
                // An unquoted target ends at the first space.
                target = rest.mid(at).section(' ', 0, 0);
            }
            return local ? "#" + target : target;
        }
    }
    return {};
}

class RtfParser {
public:
    explicit RtfParser(const QByteArray& data) : mData(data) {}

    std::unique_ptr<QTextDocument> parse() {
        if (!mData.startsWith("{\\rtf"))
            return nullptr;
        mDocument = std::make_unique<QTextDocument>();
        // Build time goes to text only.
        mDocument->setUndoRedoEnabled(false); // no undo history for text we build
        mCursor = QTextCursor(mDocument.get());
        // One edit for the whole document: the document then updates its
        // structure once at the end instead of after every run of text.
        mCursor.beginEditBlock();
        const bool complete = run();
        flush();
        // On success the stack is empty by now, so the last block gets mFinalAlignment, saved when
        // the document's group closed.
        setBlockAlignment();
        mCursor.endEditBlock();
        if (!complete)
            return nullptr;
        return std::move(mDocument);
    }

private:
    bool atEnd() const { return mPosition >= mData.size(); }
    char peek() const { return mData[mPosition]; }

    // false when the data breaks a limit or ends inside a group.
    bool run() {
        while (!atEnd()) {
            const char c = mData[mPosition++];
            if (c == '{') {
                if (int(mStack.size()) >= kMaxRtfGroupDepth)
                    return false;
                // A new group inherits the enclosing group's whole state, so formatting and
                // destination changes made inside it vanish at its closing brace.
                mStack.push_back(mStack.empty() ? GroupState{} : mStack.back());
                mSkipCount = 0;
                mIgnorable = false;
            } else if (c == '}') {
                if (mStack.empty())
                    return false;
                closeGroup();
                mSkipCount = 0;
                mIgnorable = false;
                if (mStack.empty())
                    return true; // the document's group has ended; anything after it is not ours
            } else if (mStack.empty()) {
                // Anything before the first brace fails the parse.
                return false;
            } else if (c == '\\') {
                if (!controlSequence())
                    return false;
            } else if (c == '\r' || c == '\n') {
                // line ends in RTF are not text
            } else if (!text(byteCharacter(uint8_t(c)))) {
                return false;
            }
        }
        return false; // cut short: a group is still open
    }

    void closeGroup() {
        if (mStack.size() == 1) {
            flush(); // the last paragraph takes the alignment in force at the document's end
            mFinalAlignment = state().alignment;
        }
        const GroupState closing = mStack.back();
        mStack.pop_back();
        // Font entries often sit in their own inner group, which inherits FontTable. Closing any
        // such group with a name collected but not ended by ';' stores that name under
        // mFontNumber.
        if (closing.destination == Destination::FontTable && !mFontName.isEmpty())
            commitFont();
    }

    GroupState& state() { return mStack.back(); }

    // ASCII passes through. For other bytes, a font whose \fcharset maps to a code page overrides
    // \ansicpg: byte 0xC0 in a font with \fcharset204 is looked up at index 0x40 of the 1251
    // table.
    QChar byteCharacter(uint8_t byte) const {
        if (byte < 0x80)
            return QChar(byte);
        int page = mCodePage;
        if (const auto font = mFonts.constFind(mStack.back().character.font);
            font != mFonts.constEnd() && font->codePage != 0)
            page = font->codePage;
        return QChar(CodePage(page)[byte - 0x80]);
    }

    // One character of text in the current destination.
    bool text(QChar character) {
        mIgnorable = false; // \* marks only a control word that follows it at once
        if (mSkipCount > 0) {
            --mSkipCount;
            return true;
        }
        GroupState& group = state();
        switch (group.destination) {
        case Destination::Text:
            if (character.unicode() < 0x20 && character != '\t' && character != QChar::LineSeparator)
                return true; // control bytes are no text
            // A change of formatting ends the pending run, and each new run counts toward
            // kMaxRtfTextRuns. The first run's default state matches, so it is not counted.
            if (!(group.character == mPendingState)) {
                flush();
                if (++mRuns > kMaxRtfTextRuns)
                    return false;
            }
            mPendingState = group.character;
            mPending.append(character);
            // Fails once more than kMaxRtfTextChars characters of text have been read.
            return ++mTextChars <= kMaxRtfTextChars;
        case Destination::FontTable:
            // A ';' ends a font name; longer names are cut at 256 characters.
            if (character == ';')
                commitFont();
            else if (mFontName.size() < 256)
                mFontName.append(character);
            return true;
        case Destination::ColorTable:
            if (character == ';') {
                // Each ';' ends one colour entry. An entry with no \red, \green or \blue becomes
                // an invalid QColor, which charFormat treats as the automatic colour.
                mColors.push_back(mColorSet ? mColor : QColor());
                mColor = QColor(0, 0, 0);
                mColorSet = false;
            }
            // Fails once more than kMaxColors entries have been read.
            return mColors.size() <= kMaxColors;
        case Destination::FieldInstruction:
            // Each instruction keeps at most 4096 characters; the rest is dropped.
            if (group.field >= 0 && mFields[size_t(group.field)].size() < 4096)
                mFields[size_t(group.field)].append(character);
            return true;
        case Destination::Skip:
            return true;
        }
        return true;
    }

    // Stores the collected name, trimmed and without a trailing ';', under mFontNumber, and clears
    // it for the next entry.
    void commitFont() {
        QString family = mFontName.trimmed();
        if (family.endsWith(';'))
            family.chop(1);
        mFonts[mFontNumber].family = family;
        mFontName.clear();
    }

    bool controlSequence() {
        if (atEnd())
            return false;
        const char c = mData[mPosition];
        // A non-letter after the backslash is a one-character control symbol.
        if (!std::isalpha(uint8_t(c))) {
            ++mPosition;
            return controlSymbol(c);
        }
        QByteArray word;
        while (!atEnd() && std::isalpha(uint8_t(peek()))) {
            if (word.size() < 32)
                word.append(peek());
            ++mPosition;
        }
        bool hasParameter = false;
        int64_t parameter = 0;
        bool negative = false;
        if (!atEnd() && peek() == '-' && mPosition + 1 < mData.size() &&
            std::isdigit(uint8_t(mData[mPosition + 1]))) {
            negative = true;
            ++mPosition;
        }
        while (!atEnd() && std::isdigit(uint8_t(peek()))) {
            hasParameter = true;
            // The value stops at INT32_MAX as digits accumulate, so the int64 arithmetic stays in
            // range and the later int cast keeps the value.
            parameter = std::min<int64_t>(parameter * 10 + (peek() - '0'), INT32_MAX);
            ++mPosition;
        }
        if (negative)
            parameter = -parameter;
        // One space after a word is its delimiter and not text.
        if (!atEnd() && peek() == ' ')
            ++mPosition;
        return controlWord(word, hasParameter, int(parameter));
    }

    bool controlSymbol(char c) {
        switch (c) {
        // \'hh is two hex digits read as one byte in the current code page. Digits that do not
        // parse are still consumed, and the byte is dropped.
        case '\'': {
            if (mPosition + 2 > mData.size())
                return false;
            bool ok = false;
            const int byte = mData.mid(mPosition, 2).toInt(&ok, 16);
            mPosition += 2;
            return !ok || text(byteCharacter(uint8_t(byte)));
        }
        case '\\':
        case '{':
        case '}':
            return text(QLatin1Char(c));
        case '~':
            return text(QChar(0x00A0));
        case '-':
            return text(QChar(0x00AD));
        case '_':
            return text(QChar(0x2011));
        case '*':
            mIgnorable = true;
            return true;
        // A backslash before a line end is a paragraph break.
        case '\n':
        case '\r':
            return paragraph();
        default:
            return skipOne();
        }
    }

    // A control word or symbol that shows nothing still counts as one
    // fallback character after \uN.
    bool skipOne() {
        if (mSkipCount > 0)
            --mSkipCount;
        return true;
    }

    bool controlWord(const QByteArray& word, bool hasParameter, int parameter) {
        // \* applies only to the word right after it; taking it here clears it for everything that
        // follows.
        const bool ignorable = std::exchange(mIgnorable, false);
        GroupState& group = state();
        CharacterState& character = group.character;
        // A toggle is on without a number and off only with 0: \b and \b1 turn bold on, \b0 turns
        // it off.
        const bool on = !hasParameter || parameter != 0;

        // Text and destinations first.
        if (word == "u") {
            if (mSkipCount > 0)
                return skipOne();
            const QChar unit{char16_t(uint16_t(parameter))}; // negative values are the upper half
            const bool ok = text(unit);
            mSkipCount = group.unicodeSkip;
            return ok;
        }
        // While fallback is pending, any other word counts as one skipped character and has no
        // other effect.
        if (mSkipCount > 0)
            return skipOne();
        if (word == "bin") {
            // \binN skips N raw bytes, limited to the end of the data; a missing or negative N
            // skips none.
            mPosition += std::clamp<qsizetype>(hasParameter ? parameter : 0, 0, mData.size() - mPosition);
            return true;
        }
        // Section, page and row ends all become a plain paragraph break.
        if (word == "par" || word == "sect" || word == "page" || word == "row")
            return paragraph();
        if (word == "line")
            return text(QChar::LineSeparator);
        // Table cells become tabs; the table itself is not rebuilt.
        if (word == "tab" || word == "cell")
            return text(QChar('\t'));
        if (const char16_t symbol = Symbol(word); symbol != 0)
            return text(QChar(symbol));
        // fonttbl, colortbl, fldinst and fldrslt change only the current group's destination, so
        // their effect ends at that group's brace.
        if (word == "fonttbl") {
            group.destination = Destination::FontTable;
            mFontNumber = -1;
            mFontName.clear();
        } else if (word == "colortbl") {
            group.destination = Destination::ColorTable;
            mColors.clear();
            mColor = QColor(0, 0, 0);
            mColorSet = false;
        } else if (word == "field") {
            // The number of fields is capped by kMaxRtfParagraphs. The field's index is kept in
            // the group, so the nested fldinst and fldrslt groups reach it through the state they
            // inherit.
            if (mFields.size() >= size_t(kMaxRtfParagraphs))
                return false;
            mFields.emplace_back();
            group.field = int(mFields.size()) - 1;
        } else if (word == "fldinst") {
            // A fldinst outside any field is skipped.
            group.destination = group.field >= 0 ? Destination::FieldInstruction : Destination::Skip;
        } else if (word == "fldrslt") {
            // The result's text takes the instruction's link target as its anchor. A field that is
            // not a hyperlink gets an empty anchor, so its text is plain.
            if (group.destination != Destination::Skip) {
                group.destination = Destination::Text;
                if (group.field >= 0)
                    character.anchor = HyperlinkTarget(mFields[size_t(group.field)]);
            }
        } else if (ignorable || IsSkippedDestination(word)) {
            // Words after \* and the listed non-text destinations drop the group with all its
            // nested groups.
            group.destination = Destination::Skip;
        } else if (group.destination == Destination::FontTable) {
            // \fN in the font table starts entry N, storing any name still being collected under
            // the previous number first.
            if (word == "f") {
                if (!mFontName.isEmpty())
                    commitFont();
                if (mFonts.size() >= kMaxFonts)
                    return false;
                mFontNumber = parameter;
            } else if (word == "fcharset") {
                // Charsets that CodePageOfCharset does not map store 0, so that font follows
                // \ansicpg.
                mFonts[mFontNumber].codePage = CodePageOfCharset(parameter);
            }
        } else if (group.destination == Destination::ColorTable) {
            // Components are clamped to 0 to 255 and set on the colour still being collected.
            const int value = std::clamp(parameter, 0, 255);
            if (word == "red")
                mColor.setRed(value);
            else if (word == "green")
                mColor.setGreen(value);
            else if (word == "blue")
                mColor.setBlue(value);
            mColorSet = mColorSet || word == "red" || word == "green" || word == "blue";
        } else if (word == "ansicpg") {
            // Applies to bytes in fonts without a mapped charset; CodePage sends numbers without a
            // table to 1252.
            mCodePage = parameter;
        } else if (word == "b") {
            character.bold = on;
        } else if (word == "i") {
            character.italic = on;
        } else if (word == "ul") {
            character.underline = on;
        } else if (word == "ulnone") {
            character.underline = false;
        } else if (word == "fs") {
            // \fsN counts half points, so \fs24 becomes 12 pt in charFormat. A value of 0, a
            // negative value or a missing value restores the default size; other values are held
            // to 2 to 400, which is 1 to 200 pt.
            character.halfPoints = hasParameter && parameter > 0 ? std::clamp(parameter, 2, 400) : 0;
        } else if (word == "cf") {
            // Negative indices become 0, the automatic colour.
            character.color = std::max(parameter, 0);
        } else if (word == "f") {
            character.font = parameter;
        } else if (word == "plain") {
            // Resets the character formatting but keeps the anchor, so the text of a link stays a
            // link.
            character = CharacterState{.anchor = character.anchor};
        } else if (word == "pard") {
            // Alignment is the only paragraph property kept, so resetting it is all \pard needs to
            // do.
            group.alignment = Qt::AlignLeft;
        } else if (word == "ql") {
            group.alignment = Qt::AlignLeft;
        } else if (word == "qc") {
            group.alignment = Qt::AlignHCenter;
        } else if (word == "qr") {
            group.alignment = Qt::AlignRight;
        } else if (word == "qj") {
            group.alignment = Qt::AlignJustify;
        } else if (word == "uc") {
            group.unicodeSkip = std::clamp(parameter, 0, 16);
        }
        return true;
    }

    static char16_t Symbol(const QByteArray& word) {
        static const QHash<QByteArray, char16_t> kSymbols = {
            {"emdash", 0x2014},  {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},
            {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003},
            {"enspace", 0x2002}, {"qmspace", 0x2005},   {"zwj", 0x200D},       {"zwnj", 0x200C},
            {"ltrmark", 0x200E}, {"rtlmark", 0x200F}};
        return kSymbols.value(word, 0);
    }

    // Breaks count only in the text destination. The block being ended takes the current group's
    // alignment before the next block starts, so an alignment set anywhere in a paragraph applies
    // to all of it.
    bool paragraph() {
        if (state().destination != Destination::Text)
            return true;
        flush();
        setBlockAlignment();
        // Fails once more than kMaxRtfParagraphs breaks have been read.
        if (++mParagraphs > kMaxRtfParagraphs)
            return false;
        mCursor.insertBlock();
        return true;
    }

    void setBlockAlignment() {
        QTextBlockFormat format = mCursor.blockFormat();
        // The stack is empty only after the document's group has closed, and then the saved final
        // alignment is used.
        format.setAlignment(mStack.empty() ? mFinalAlignment : state().alignment);
        mCursor.setBlockFormat(format);
    }

    QTextCharFormat charFormat(const CharacterState& character) const {
        QTextCharFormat format;
        format.setFontWeight(character.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(character.italic);
        format.setFontUnderline(character.underline);
        if (character.halfPoints > 0)
            format.setFontPointSize(character.halfPoints / 2.0);
        // Index 0, an index past the table and an invalid entry all leave the default foreground.
        if (character.color > 0 && size_t(character.color) < mColors.size() &&
            mColors[size_t(character.color)].isValid())
            format.setForeground(mColors[size_t(character.color)]);
        // A font number missing from the table, or one with an empty name, leaves the default
        // family.
        if (const auto font = mFonts.constFind(character.font);
            font != mFonts.constEnd() && !font->family.isEmpty())
            format.setFontFamilies(QStringList{font->family});
        if (!character.anchor.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(character.anchor);
        }
        return format;
    }

    // Inserts the pending run with its format at the cursor. An empty run inserts nothing, so
    // flushing twice does not add text.
    void flush() {
        if (mPending.isEmpty())
            return;
        mCursor.insertText(mPending, charFormat(mPendingState));
        mPending.clear();
    }

    // Held by reference: the data must outlive the parser, which ReadRtf meets by parsing within
    // the call.
    const QByteArray& mData;
    qsizetype mPosition = 0;
    std::vector<GroupState> mStack;
    std::unique_ptr<QTextDocument> mDocument;
    QTextCursor mCursor;
    QString mPending;             // text not yet in the document
    CharacterState mPendingState; // its formatting
    // These counters are checked against the kMaxRtf limits as the parse goes.
    qsizetype mTextChars = 0;
    int mParagraphs = 0;
    int mRuns = 0;
    int mSkipCount = 0;      // fallback characters still to skip after \uN
    bool mIgnorable = false; // the last control symbol was \*
    int mCodePage = 1252;
    QHash<int, Font> mFonts;
    // -1 until the first \f inside the font table.
    int mFontNumber = -1;
    QString mFontName;
    std::vector<QColor> mColors;
    QColor mColor;
    bool mColorSet = false;
    std::vector<QString> mFields; // field instructions, by field
    Qt::Alignment mFinalAlignment = Qt::AlignLeft;
};

} // namespace

std::unique_ptr<QTextDocument> ReadRtf(const QByteArray& data) {
    // Data over kMaxRtfBytes is rejected before any parsing.
    if (data.size() > kMaxRtfBytes)
        return nullptr;
    return RtfParser(data).parse();
}

std::unique_ptr<QTextDocument> ReadRtfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRtfBytes)
        return nullptr;
    // Reading one byte past the limit lets ReadRtf's size test reject a file that grew after the
    // size check.
    const QByteArray data = file.read(kMaxRtfBytes + 1);
    // A read error gives null rather than a parse of partial data.
    if (file.error() != QFileDevice::NoError)
        return nullptr;
    return ReadRtf(data);
}
