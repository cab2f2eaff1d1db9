#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The five languages of the text resources. The index is also the position in
// the welcome page's language popup and the page of the agreement sheet.
enum LanguageIndex : int {
    kLanguageEnglish = 0,
    kLanguageRussian = 1,
    kLanguageJapanese = 2,
    kLanguageChinese = 3,
    kLanguageLatvian = 4,
    kLanguageCount = 5,
};

// "English", "Russian", ...; an empty text for an index out of range.
QString LanguageFolderName(int language);

// <resources>/MLS/<folder name>; an empty text for an index out of range.
QString LanguageFolderPath(int language);

// A POSIX locale or BCP 47 tag turned into the code the language choice
// compares: the language subtag ("ru_RU.UTF-8" -> "ru"), and for Chinese
// "zh-Hans" or "zh-Hant" from its script or region. Empty for "C", "POSIX"
// and empty input.
QString LanguageCodeFromLocale(const QString& locale);

// The user's preferred language codes, most preferred first: the list
// "AppleLanguages" from the settings when it is set there (taken as written);
// otherwise the entries of LANGUAGE (a colon-separated list), then the locale
// (the first set of LC_ALL, LC_MESSAGES, LANG), each turned into a code by
// LanguageCodeFromLocale. None under the C locale, which also silences
// LANGUAGE, as in gettext.
QStringList PreferredLanguageCodes(const QSettings& settings);

// Exact, case-sensitive comparison: "ru" is Russian, "ru-RU" is not.
int LanguageIndexForCode(const QString& code);

// The language of the first preferred code, English when there is none.
int DetectLanguage(const QSettings& settings);

// The same with the application's own settings (organisation "Roomfit").
int DetectSystemLanguage();
