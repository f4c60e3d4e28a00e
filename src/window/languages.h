#pragma once
// The launcher's two languages: the string table's entries by language base, the font each names, and
// the registration of the embedded fonts.

#include <QFont>
#include <string>
#include <vector>

#include "platform/resource_bundle.h"

namespace brightmoor::window {

inline constexpr int kEnglishBase = 0;
inline constexpr int kSecondLanguageBase = 100;  // Arabic

// The locale variables that choose the language of messages, as the environment gives them (empty when
// unset).
struct LocaleVariables {
    std::string language;    // LANGUAGE: a list of languages in order of preference, ":" between
    std::string lcAll;       // LC_ALL
    std::string lcMessages;  // LC_MESSAGES
    std::string lang;        // LANG
};

// The language base for the player's locale, chosen as gettext chooses a message catalogue: the locale
// is the first set of LC_ALL, LC_MESSAGES and LANG; unless that is "C" or "POSIX" (or nothing is set),
// LANGUAGE's list comes first and its first language that the launcher has decides. Arabic ("ar", with
// any territory, codeset or modifier) gives the second language; every other language gives English.
int LanguageBaseForLocale(const LocaleVariables& locale);
// The same for this process's environment.
int PlayersLanguageBase();

// Entries base, base + 1, ... up to the first empty or absent one.
std::vector<std::string> LoadLanguage(const platform::ResourceBundle& resources, int base);

// Entry 0 of a language is "<font resource>|<face>". The resource is the text before the first "|"
// (empty without one); the face the text after it (the whole entry without one).
std::string FontResourceName(const std::string& entry);
std::string FontFaceName(const std::string& entry);

// Registers the font held in raw-data resource `name` for this process. A missing resource or one the
// font database refuses shows "Failure" with the step as caption and ends the process with exit code 1.
void LoadFontResource(const platform::ResourceBundle& resources, const std::string& name);
// LoadFontResource for entries 0, 100, 200, ... up to the first empty or absent one.
void RegisterEmbeddedFonts(const platform::ResourceBundle& resources);

// `font` with the face `face`, such as "Inter Medium"; its size stays. Font files often register the
// family ("Inter") and carry the weight as a style ("Medium"); such a name is split into both.
QFont WithFace(QFont font, const std::string& face);

}  // namespace brightmoor::window
