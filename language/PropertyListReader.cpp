/*
 * Parses an XML property list of a strict shape: a plist root holding one dict of alternating key
 * and value elements. String values enter the table and any other value element is skipped whole.
 * NextChild, SkipElement and ReadDictionary all advance one shared QXmlStreamReader, each leaving
 * it where the next expects. A byte limit and a nesting limit bound the work on any input.
 */
#include "language/PropertyListReader.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

// Skips the element just started, with everything inside it.
bool SkipElement(QXmlStreamReader& xml, int depth) {
    // open counts elements still open, starting with the one just read. depth is that element's
    // level, so a nested start at depth 3 checks 2 + 3 against kMaxPropertyListDepth.
    int open = 1;
    while (open > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && ++open + depth > kMaxPropertyListDepth)
            return false;
        if (token == QXmlStreamReader::EndElement)
            --open;
    }
    // Input that ends with elements still open gives false.
    return open == 0 && !xml.hasError();
}

// Reads the next start element inside the current one; false at its end.
bool NextChild(QXmlStreamReader& xml) {
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement)
            return true;
        if (token == QXmlStreamReader::EndElement)
            return false;
        if (token == QXmlStreamReader::Characters && !xml.isWhitespace())
            return false; // text between elements: not a property list
    }
    // End of input also yields no child; callers tell this apart from a closing tag through
    // isEndElement and hasError.
    return false;
}

std::optional<StringDictionary> ReadDictionary(QXmlStreamReader& xml) {
    StringDictionary table;
    while (NextChild(xml)) {
        // Each entry must open with key; ErrorOnUnexpectedElement makes an element nested inside a
        // key a reader error.
        if (xml.name() != u"key")
            return std::nullopt;
        const QString key = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError() || !NextChild(xml))
            return std::nullopt; // a key without its value
        if (xml.name() == u"string") {
            const QString value = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            if (xml.hasError())
                return std::nullopt;
            // A repeated key replaces the earlier value, so the last one wins.
            table.insert(key, value);
        } else if (!SkipElement(xml, 3)) {
            return std::nullopt;
        }
    }
    // The loop must have stopped on the dict's own end tag, not on text or on the end of input.
    if (xml.hasError() || !xml.isEndElement())
        return std::nullopt;
    return table;
}

} // namespace

std::optional<StringDictionary> ParseStringsPropertyList(const QByteArray& data) {
    if (data.size() > kMaxPropertyListBytes)
        return std::nullopt;
    QXmlStreamReader xml(data);
    if (!NextChild(xml) || xml.name() != u"plist")
        return std::nullopt;
    if (!NextChild(xml) || xml.name() != u"dict")
        return std::nullopt;
    auto table = ReadDictionary(xml);
    // A second child of plist, or anything but plist's end tag after the dict, refuses the table.
    if (!table || NextChild(xml) || !xml.isEndElement() || xml.name() != u"plist")
        return std::nullopt;
    // Only comments and whitespace may follow the root.
    while (!xml.atEnd())
        xml.readNext();
    // Any reader error in the remaining input refuses the whole table.
    if (xml.error() != QXmlStreamReader::NoError)
        return std::nullopt;
    return table;
}

std::optional<StringDictionary> ReadStringsPropertyList(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPropertyListBytes)
        return std::nullopt;
    // At most one byte past the limit is read, so a file that grew after the size check is still
    // refused by the parser.
    const QByteArray data = file.read(kMaxPropertyListBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return ParseStringsPropertyList(data);
}
