/*
 * Chooses the launcher's language from the locale variables, loads a language's texts from the
 * string table and registers the embedded fonts. LanguageBaseForLocale settles LC_ALL, LC_MESSAGES
 * and LANG into one locale. When that locale is localised, it walks LANGUAGE's colon list and
 * matches each item against kLanguages through KnownLanguage. LoadLanguage and
 * RegisterEmbeddedFonts both read string-table entries up to the first empty or absent one, and
 * the latter steps by 100 to reach each language block's font entry. Font failures go through the
 * passed showBox and exitProcess, so tests can record them instead of ending the process.
 */
#include "window/languages.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <optional>

namespace brightmoor::window {
namespace {

void FontFailure(const char* step, const platform::MessagePresenter& showBox, const ExitAction& exitProcess) {
    showBox("Failure", step, platform::MessageIcon::Error);
    // With an exitProcess that returns, the callers simply return as well, and no font is
    // registered.
    exitProcess(1);
}

// The language code of a locale name such as "ar_EG.UTF-8@latin": what comes before "_", "." or "@".
std::string LanguageCode(const std::string& locale) {
    // find_first_of gives npos when there is no separator, and substr then keeps the whole name.
    // So "ar" stays "ar", "ar_EG.UTF-8" gives "ar", and an empty name gives an empty code.
    return locale.substr(0, locale.find_first_of("_.@"));
}

std::optional<int> KnownLanguage(const std::string& locale) {
    const std::string code = LanguageCode(locale);
    // Only an exact, case-sensitive code match counts, so "AR" or "ara" match no row.
    for (const Language& language : kLanguages)
        if (code == language.localeCode)
            return language.base;
    return std::nullopt;
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, the same as one set to the empty string.
    return value ? value : "";
}

}  // namespace

const Language* FindLanguage(int base) {
    for (const Language& language : kLanguages)
        if (language.base == base)
            return &language;
    return nullptr;
}

int LanguageBaseForLocale(const LocaleVariables& locale) {
    // The first non-empty of LC_ALL, LC_MESSAGES and LANG is the locale. With LC_ALL and
    // LC_MESSAGES empty and LANG set to "ar_EG.UTF-8", the locale is "ar_EG.UTF-8".
    std::string messages = locale.lcAll;
    if (messages.empty())
        messages = locale.lcMessages;
    if (messages.empty())
        messages = locale.lang;
    // gettext leaves LANGUAGE aside in the "C" locale: a program that is not localised at all stays so.
    const bool localised = !messages.empty() && messages != "C" && messages != "POSIX" &&
                           LanguageCode(messages) != "C" && LanguageCode(messages) != "POSIX";
    if (localised && !locale.language.empty()) {
        std::size_t start = 0;
        // start reaches size after a trailing ":", which yields one last empty item that matches
        // nothing. For "fr:ar_EG", "fr" is tried and then "ar_EG", which returns 100. The loop
        // ends once start is size + 1.
        while (start <= locale.language.size()) {
            // min turns npos into size, so the last item runs to the end of the string.
            const std::size_t end = std::min(locale.language.find(':', start), locale.language.size());
            if (const std::optional<int> base = KnownLanguage(locale.language.substr(start, end - start)))
                return *base;
            start = end + 1;
        }
        // A list naming none of our languages: the untranslated texts, English.
        return kEnglishBase;
    }
    // Without a LANGUAGE list, or in the C or POSIX locale, the locale alone decides, so "C" gives
    // English.
    return KnownLanguage(messages).value_or(kEnglishBase);
}

int PlayersLanguageBase() {
    return LanguageBaseForLocale(
        {Variable("LANGUAGE"), Variable("LC_ALL"), Variable("LC_MESSAGES"), Variable("LANG")});
}

std::vector<std::string> LoadLanguage(const platform::ResourceBundle& resources, int base) {
    std::vector<std::string> texts;
    // Ids run up from base with no bound but the first gap, so a language's texts must be
    // contiguous. An empty entry at base itself gives an empty vector.
    for (int id = base;; ++id) {
        std::optional<std::string> text = resources.FindString(id);
        if (!text || text->empty())
            break;
        texts.push_back(std::move(*text));
    }
    return texts;
}

std::string FontResourceName(const std::string& entry) {
    const std::size_t bar = entry.find('|');
    // "Inter.ttf|Inter Medium" gives "Inter.ttf". An entry without "|" gives an empty name, which
    // LoadFontResource treats as a missing resource.
    return bar == std::string::npos ? std::string() : entry.substr(0, bar);
}

std::string FontFaceName(const std::string& entry) {
    const std::size_t bar = entry.find('|');
    return bar == std::string::npos ? entry : entry.substr(bar + 1);
}

void LoadFontResource(const platform::ResourceBundle& resources, const std::string& name,
                      const platform::MessagePresenter& showBox, const ExitAction& exitProcess) {
    const std::vector<std::uint8_t>* data =
        name.empty() ? nullptr : resources.Find(platform::ResourceKey::RawData(name));
    if (!data)
        return FontFailure("FindResource", showBox, exitProcess);
    const QByteArray bytes(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size()));
    // addApplicationFontFromData returns -1 when it refuses the data, and a font id otherwise.
    if (QFontDatabase::addApplicationFontFromData(bytes) < 0)
        FontFailure("AddFontMemResourceEx", showBox, exitProcess);
}

void RegisterEmbeddedFonts(const platform::ResourceBundle& resources,
                           const platform::MessagePresenter& showBox, const ExitAction& exitProcess) {
    // Entry 0 of each language block is its font entry, so one font is loaded per block. The walk
    // stops at the first empty block, so no block after a gap is registered.
    for (int id = 0;; id += 100) {
        const std::optional<std::string> entry = resources.FindString(id);
        if (!entry || entry->empty())
            break;
        LoadFontResource(resources, FontResourceName(*entry), showBox, exitProcess);
    }
}

QFont WithFace(QFont font, const std::string& face) {
    const QString name = QString::fromStdString(face);
    const QStringList families = QFontDatabase::families();
    const qsizetype space = name.lastIndexOf(QLatin1Char(' '));
    // The name is split only when it is not a registered family but its part before the last space
    // is. With only "Inter" registered, "Inter Medium" gives family "Inter" and style "Medium". A
    // name without a space, or with a space only at index 0, stays whole.
    if (!families.contains(name) && space > 0 && families.contains(name.left(space))) {
        font.setFamily(name.left(space));
        font.setStyleName(name.mid(space + 1));
    } else {
        font.setFamily(name);
        // Clearing the style name drops any style the passed font carried over from before.
        font.setStyleName(QString());
    }
    return font;
}

}  // namespace brightmoor::window
