/*
 * Maps language indices to resource folders and locale codes, and picks the start-up language.
 * DetectSystemLanguage hands the application's settings to DetectLanguage, which asks
 * PreferredLanguageCodes for an ordered list of codes. That list comes either from the settings or
 * from the environment, passed through LanguageCodeFromLocale. Only the first code is then turned
 * into an index by LanguageIndexForCode.
 */
#include "language/Languages.h"

#include "core/ResourceFolder.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>

#include <array>

namespace {

// Positions follow the LanguageIndex values, so index 3 gives "Chinese".
constexpr std::array<const char*, kLanguageCount> kFolderNames = {"English", "Russian", "Japanese", "Chinese",
                                                                  "Latvian"};

// Chinese written in traditional characters by region; every other region
// (and none) is simplified.
bool IsTraditionalChineseRegion(const QString& region) {
    // Compared upper-case; the caller upper-cases the subtag first.
    return region == "TW" || region == "HK" || region == "MO";
}

} // namespace

QString LanguageFolderName(int language) {
    if (language < 0 || language >= kLanguageCount)
        return {};
    return QString::fromLatin1(kFolderNames[size_t(language)]);
}

QString LanguageFolderPath(int language) {
    const QString name = LanguageFolderName(language);
    if (name.isEmpty())
        return {};
    return QDir(QString::fromStdString(ResourceFolder())).filePath("MLS/" + name);
}

QString LanguageCodeFromLocale(const QString& locale) {
    // Drop the encoding and modifier: "sr_RS.UTF-8@latin" -> "sr_RS".
    QString tag = locale.trimmed();
    // The encoding is cut before the modifier, so "de_DE.UTF-8@euro" becomes "de_DE.UTF-8@euro" ->
    // "de_DE" -> "de_DE". "de_DE@euro" without an encoding is cut by the next line alone.
    tag = tag.left(tag.indexOf('.') < 0 ? tag.size() : tag.indexOf('.'));
    tag = tag.left(tag.indexOf('@') < 0 ? tag.size() : tag.indexOf('@'));
    if (tag.isEmpty() || tag == "C" || tag == "POSIX")
        return {};
    // Both the POSIX "_" and the BCP 47 "-" split subtags: "zh-Hant-TW" gives zh, Hant, TW. Input
    // of separators alone gives no parts.
    const QStringList parts = tag.split(QRegularExpression("[-_]"), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    // Outside Chinese only the language subtag survives: "pt_BR" gives "pt".
    const QString language = parts.front().toLower();
    if (language != "zh")
        return language;
    // The first decisive subtag wins: "zh-Hans-HK" gives zh-Hans, "zh_TW" gives zh-Hant, and
    // "zh_CN" falls through to zh-Hans.
    for (const QString& subtag : parts.mid(1)) {
        if (subtag.compare("Hant", Qt::CaseInsensitive) == 0)
            return "zh-Hant";
        if (subtag.compare("Hans", Qt::CaseInsensitive) == 0)
            return "zh-Hans";
        if (IsTraditionalChineseRegion(subtag.toUpper()))
            return "zh-Hant";
    }
    return "zh-Hans";
}

QStringList PreferredLanguageCodes(const QSettings& settings) {
    // Taken without LanguageCodeFromLocale, so an entry such as "ru-RU" here later maps to
    // English.
    const QStringList written = settings.value("AppleLanguages").toStringList();
    if (!written.isEmpty())
        return written;
    // POSIX precedence: the first of these that is set names the locale.
    QString locale;
    // An empty variable counts as unset: LC_ALL="" falls through to LC_MESSAGES.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = qEnvironmentVariable(name);
        if (!locale.isEmpty())
            break;
    }
    const QString localeCode = LanguageCodeFromLocale(locale);
    // An unset locale also lands here, so LANGUAGE=ru with none of the three set gives no codes
    // and English.
    if (localeCode.isEmpty())
        return {}; // the C locale: messages stay untranslated, LANGUAGE too (as gettext does)
    QStringList codes;
    // LANGUAGE lists the user's choices in order, ahead of the locale.
    for (const QString& entry : qEnvironmentVariable("LANGUAGE").split(':', Qt::SkipEmptyParts)) {
        const QString code = LanguageCodeFromLocale(entry);
        // The first occurrence keeps its place: LANGUAGE "ru_RU:ru" yields "ru" once.
        if (!code.isEmpty() && !codes.contains(code))
            codes.append(code);
    }
    // The locale's own code comes last unless LANGUAGE already named it.
    if (!codes.contains(localeCode))
        codes.append(localeCode);
    return codes;
}

int LanguageIndexForCode(const QString& code) {
    if (code == "ru")
        return kLanguageRussian;
    if (code == "ja")
        return kLanguageJapanese;
    if (code == "zh-Hans" || code == "zh-Hant")
        return kLanguageChinese;
    if (code == "lv")
        return kLanguageLatvian;
    // Every other code, including "en" and the empty text, gives English.
    return kLanguageEnglish;
}

int DetectLanguage(const QSettings& settings) {
    const QStringList codes = PreferredLanguageCodes(settings);
    // Later codes are not tried: LANGUAGE "de" with LANG "ru_RU" gives de, ru, and so English.
    return codes.isEmpty() ? kLanguageEnglish : LanguageIndexForCode(codes.front());
}

int DetectSystemLanguage() {
    const QSettings settings("Roomfit", "Roomfit");
    return DetectLanguage(settings);
}
