#pragma once

#include "language/TextLookup.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>

class QTextDocument;

// The texts of the user interface in the user's language: short texts from
// the language folder's "strings.plist", page texts from its RTF files. A text
// that is missing is shown as its key. UI thread only.
class MultiLanguageSupport : public TextLookup {
public:
    MultiLanguageSupport();
    ~MultiLanguageSupport() override;

    std::string getStringForKey(const std::string& key) const override;
    QString getStringForKey(const QString& key) const;
    // A copy the caller owns; a page's text as read, a plain text without
    // attributes.
    std::unique_ptr<QTextDocument> getAttributedStringForKey(const QString& key) const;

    int currentLanguage() const { return mCurrentLanguage; }
    int systemLanguage() const { return mSystemLanguage; }

    // Loads the language's files unless it is the current one already; an
    // index that names no language changes nothing.
    void setLanguage(int language);
    QString pathToCurrentLanguageFolder() const;
    void loadLanguageFilesForCurrentLanguage();
    void setAttributedStringFromFile(const QString& fileName, const QString& key);
    void determineAndSetSystemLanguage();

    // How often the language files were read, for callers that check reloads.
    int loadCount() const { return mLoadCount; }

private:
    struct Entry {
        QString plain;
        std::unique_ptr<QTextDocument> rich; // set for a page read from its file
    };

    const Entry* find(const QString& key) const;

    std::optional<std::map<QString, Entry>> mStrings; // none until loaded
    int mSystemLanguage = -1;
    int mCurrentLanguage = -1;
    int mLoadCount = 0;
};
