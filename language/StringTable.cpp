/*
 * Looks up one language's short texts and falls back to the key itself. ForLanguage reads the
 * strings file of the language folder, and getStringForKey converts through QString to the Qt
 * lookup.
 */
#include "language/StringTable.h"

#include "language/Languages.h"
#include "language/TextKeys.h"

#include <QDir>

StringTable StringTable::ForLanguage(int language) {
    const QString folder = LanguageFolderPath(language);
    // An out-of-range index gives a table without a dictionary, in which every key maps to itself.
    if (folder.isEmpty())
        return StringTable();
    return StringTable(ReadStringsPropertyList(QDir(folder).filePath(kStringsFileName)));
}

std::string StringTable::getStringForKey(const std::string& key) const {
    return stringForKey(QString::fromStdString(key)).toStdString();
}

QString StringTable::stringForKey(const QString& key) const {
    if (!mTable)
        return key;
    const auto found = mTable->constFind(key);
    return found == mTable->constEnd() ? key : *found;
}
