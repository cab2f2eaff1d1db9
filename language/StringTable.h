#pragma once

#include "language/PropertyListReader.h"
#include "language/TextLookup.h"

#include <optional>

// The short texts of one language from its "strings.plist". Without a table,
// or for a key it lacks, a text is its key.
class StringTable : public TextLookup {
public:
    StringTable() = default;
    explicit StringTable(std::optional<StringDictionary> table) : mTable(std::move(table)) {}

    // Reads <language folder>/strings.plist; no table when it cannot be read.
    static StringTable ForLanguage(int language);

    std::string getStringForKey(const std::string& key) const override;
    QString stringForKey(const QString& key) const;

    const std::optional<StringDictionary>& table() const { return mTable; }

private:
    std::optional<StringDictionary> mTable;
};
