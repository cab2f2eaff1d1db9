/*
 * Keeps one map from text keys to entries for the current language. The map is filled from the
 * language's string table, then from each page in kRichTextPages, whose RTF document replaces the
 * plain text under its key. Every lookup goes through find, which gives null until a load has
 * built the map, and a key with no entry yields the key itself.
 * loadLanguageFilesForCurrentLanguage rebuilds the map from nothing; determineAndSetSystemLanguage
 * only sets the language index and loads nothing.
 */
#include "ui/language/MultiLanguageSupport.h"

#include "language/Languages.h"
#include "language/StringTable.h"
#include "language/TextKeys.h"
#include "ui/language/RtfReader.h"

#include <QDir>
#include <QTextDocument>

MultiLanguageSupport::MultiLanguageSupport() = default;
MultiLanguageSupport::~MultiLanguageSupport() = default;

const MultiLanguageSupport::Entry* MultiLanguageSupport::find(const QString& key) const {
    if (!mStrings)
        return nullptr;
    const auto found = mStrings->find(key);
    return found == mStrings->end() ? nullptr : &found->second;
}

std::string MultiLanguageSupport::getStringForKey(const std::string& key) const {
    return getStringForKey(QString::fromStdString(key)).toStdString();
}

QString MultiLanguageSupport::getStringForKey(const QString& key) const {
    const Entry* entry = find(key);
    if (!entry)
        return key;
    // A page asked for as plain text gives its document's text without formatting.
    return entry->rich ? entry->rich->toPlainText() : entry->plain;
}

std::unique_ptr<QTextDocument> MultiLanguageSupport::getAttributedStringForKey(const QString& key) const {
    const Entry* entry = find(key);
    if (entry && entry->rich)
        return std::unique_ptr<QTextDocument>(entry->rich->clone());
    auto document = std::make_unique<QTextDocument>();
    document->setPlainText(entry ? entry->plain : key);
    return document;
}

void MultiLanguageSupport::setLanguage(int language) {
    // An empty folder name is how an index is judged to name no language.
    if (LanguageFolderName(language).isEmpty() || language == mCurrentLanguage)
        return;
    mCurrentLanguage = language;
    loadLanguageFilesForCurrentLanguage();
}

QString MultiLanguageSupport::pathToCurrentLanguageFolder() const {
    return LanguageFolderPath(mCurrentLanguage);
}

void MultiLanguageSupport::loadLanguageFilesForCurrentLanguage() {
    // The count goes up and the old map is cleared before the table is read, so a failed read
    // leaves no texts from the previous language and still counts as a load.
    ++mLoadCount;
    mStrings.reset();
    const StringTable strings = StringTable::ForLanguage(mCurrentLanguage);
    const auto& table = strings.table();
    if (!table)
        return; // every text shows its key, the pages too
    mStrings.emplace();
    for (auto it = table->constBegin(); it != table->constEnd(); ++it)
        (*mStrings)[it.key()].plain = it.value();
    // Pages are read after the string table, so a page's document replaces any plain string under
    // the same key.
    for (const RichTextPage& page : kRichTextPages)
        setAttributedStringFromFile(page.file, page.key);
}

void MultiLanguageSupport::setAttributedStringFromFile(const QString& fileName, const QString& key) {
    if (!mStrings)
        return;
    // A page file is looked for in the current language's folder only.
    auto document = ReadRtfFile(QDir(pathToCurrentLanguageFolder()).filePath(fileName));
    if (!document)
        return; // missing or not readable as RTF: the table keeps what it has
    Entry& entry = (*mStrings)[key];
    // Clearing the plain text means the entry's only content is now the document.
    entry.plain.clear();
    entry.rich = std::move(document);
}

void MultiLanguageSupport::determineAndSetSystemLanguage() {
    mSystemLanguage = DetectSystemLanguage();
    mCurrentLanguage = mSystemLanguage;
}
