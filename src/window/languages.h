#pragma once
// The launcher's languages: their table, the string table's entries by language base, the font each
// names, and the registration of the embedded fonts.

#include <QFont>
#include <QPoint>
#include <string>
#include <vector>

#include "platform/resource_bundle.h"
#include "window/launcher_environment.h"

namespace brightmoor::window {

inline constexpr int kEnglishBase = 0;
inline constexpr int kSecondLanguageBase = 100;  // Arabic

// Entries of a language's message texts that the window itself shows.
inline constexpr int kFontEntry = 0;  // "<font resource>|<face>" (FontResourceName, FontFaceName)
inline constexpr int kFileProgressCaption = 11;
inline constexpr int kTotalProgressCaption = 12;

// The localised faces of a button: image ids in the pack, counted from the language's face base. The up
// face is also the pressed face.
struct LocalisedFaces {
    int disabled, up, over;
};
inline constexpr LocalisedFaces kFullCheckFaces{50, 51, 52};
inline constexpr LocalisedFaces kStartFaces{53, 54, 55};

// The launcher's languages, one row each. A language also needs its message texts in the string table
// (entry `base` naming its font) and its faces in the image pack.
struct Language {
    int base;                // its message texts are string-table entries base, base + 1, ...
    int faceBase;            // its button faces are pack images faceBase + the ids above
    const char* localeCode;  // the language code of a locale that picks it at start ("ar" of "ar_EG")
    QPoint buttonAt;         // its button in the form description (hidden there), Tag = base
};
inline constexpr Language kLanguages[] = {
    {kEnglishBase, kEnglishBase, "en", {1187, 172}},
    {kSecondLanguageBase, kSecondLanguageBase, "ar", {1187, 190}},
};
// The row of language base `base`; null for a base the launcher does not have.
const Language* FindLanguage(int base);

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
// font database refuses shows "Failure" with the step as caption (through `showBox`) and ends the
// process with exit code 1 (through `exitProcess`).
void LoadFontResource(const platform::ResourceBundle& resources, const std::string& name,
                      const platform::MessagePresenter& showBox, const ExitAction& exitProcess);
// LoadFontResource for entries 0, 100, 200, ... up to the first empty or absent one.
void RegisterEmbeddedFonts(const platform::ResourceBundle& resources,
                           const platform::MessagePresenter& showBox, const ExitAction& exitProcess);

// `font` with the face `face`, such as "Inter Medium"; its size stays. Font files often register the
// family ("Inter") and carry the weight as a style ("Medium"); such a name is split into both.
QFont WithFace(QFont font, const std::string& face);

}  // namespace brightmoor::window
