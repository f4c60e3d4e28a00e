// quillmark: writes the embedded settings into a built launcher, or prints them.
//
//   quillmark show LAUNCHER
//   quillmark write LAUNCHER [--news-url URL] [--server-url URL] [--shortcut-name NAME]
//                            [--shortcut-flag TEXT] [--game-path PATH] [--public-key KEY] [--new-bundle]
//
// `write` starts from the settings the launcher already has, if any, so an operator can change one
// value at a time; settings that cannot be read any more are replaced, starting from the defaults. A
// shortcut flag of exactly "0" makes the launcher write its desktop shortcut.

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engine/signing/publisher_key.h"
#include "program_info/standard_options.h"
#include "platform/resource_bundle.h"
#include "settings/settings_payload.h"

namespace platform = brightmoor::platform;
namespace settings = brightmoor::settings;

namespace {

// Handed to the standard option handler and printed after usage errors, which exit with 2.
constexpr const char* kUsage =
    "usage: quillmark show LAUNCHER\n"
    "       quillmark write LAUNCHER [--news-url URL] [--server-url URL] [--shortcut-name NAME]\n"
    "                                [--shortcut-flag TEXT] [--game-path PATH] [--public-key KEY]\n"
    "                                [--new-bundle]\n"
    "The server URL must end with \"/\". A shortcut flag of exactly \"0\" turns the desktop shortcut on.\n"
    "--public-key: the line `brightmoor-publish keygen` printed; the launcher then takes only releases\n"
    "signed with that key (\"\" removes it).\n"
    "--new-bundle writes the settings as the only resource of a file that does not look like a launcher\n"
    "fresh from the build; every byte it has is kept. Use it only if you know what those bytes are.\n";

const auto kSettingsKey = platform::ResourceKey::RawData(settings::kSettingsResourceId);

// A flag that FlagFromText reads as true is labelled as no shortcut, matching the rule that only
// "0" turns the shortcut on.
void Print(const settings::SettingsTexts& texts) {
    std::cout << "news-url:      " << texts.newsUrl << '\n'
              << "server-url:    " << texts.serverUrl << '\n'
              << "shortcut-name: " << texts.shortcutName << '\n'
              << "shortcut-flag: " << texts.shortcutFlag
              << (settings::FlagFromText(texts.shortcutFlag) ? " (no shortcut)"
                                                             : " (shortcut at every start)")
              << '\n'
              << "game-path:     " << texts.gamePath << '\n'
              << "public-key:    "
              << (texts.publicKey.empty() ? "(none: releases are taken unsigned)" : texts.publicKey) << '\n';
}

// The bundle to change. An operator who asked for a new bundle gets an empty one where the file's own
// cannot be read; its bytes stay in the file as they are.
platform::ResourceBundle ReadForWriting(const std::string& launcher,
                                        const platform::BundleWriteOptions& options) {
    // Also used by show, where options is never set, so a read failure is always rethrown there.
    try {
        return platform::ResourceBundle::ReadFromFile(launcher);
    } catch (const platform::ResourceError& error) {
        if (!options.newBundleInAnyFile)
            throw;
        std::cerr << "quillmark: " << error.what() << "; writing a new bundle behind it as asked\n";
        // An empty bundle has no settings, so Write starts from the defaults.
        return {};
    }
}

int Show(const platform::ResourceBundle& bundle) {
    // A launcher without settings exits with 1 rather than printing defaults.
    const auto* stored = bundle.Find(kSettingsKey);
    if (!stored) {
        std::cerr << "quillmark: this launcher has no settings yet\n";
        return 1;
    }
    Print(settings::UnscrambleSettingsPayload(*stored));
    return 0;
}

settings::SettingsTexts Defaults() {
    settings::SettingsTexts texts;
    // "1" is not "0", so these defaults write no shortcut; secondFlag has no option here and keeps
    // its default or stored value.
    texts.shortcutFlag = "1";
    texts.secondFlag = "1";
    return texts;
}

int Write(const std::string& launcher, platform::ResourceBundle bundle, const std::vector<std::string>& args,
          platform::BundleWriteOptions options) {
    // The defaults stay when nothing is stored or the stored payload is damaged; they leave the
    // server URL and game path empty, so both must then be given.
    settings::SettingsTexts texts = Defaults();
    if (const auto* stored = bundle.Find(kSettingsKey)) {
        try {
            texts = settings::UnscrambleSettingsPayload(*stored);
        } catch (const settings::DamagedSettings& damage) {
            // The launcher sends the operator here to repair exactly this, so the old payload is dropped.
            std::cerr << "quillmark: the launcher's " << damage.what()
                      << "; they are replaced, starting from the defaults (--server-url and --game-path "
                         "must be given)\n";
        }
    }

    // Each option names one field; a repeated option overwrites, so the last value wins.
    const std::map<std::string, std::string*> fields = {
        {"--news-url", &texts.newsUrl},           {"--server-url", &texts.serverUrl},
        {"--shortcut-name", &texts.shortcutName}, {"--shortcut-flag", &texts.shortcutFlag},
        {"--game-path", &texts.gamePath},         {"--public-key", &texts.publicKey},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto field = fields.find(args[i]);
        // Options come in pairs: an unknown one, or a last option without a value such as a
        // trailing "--news-url", throws invalid_argument, which main turns into usage and exit 2.
        if (field == fields.end() || i + 1 == args.size()) {
            throw std::invalid_argument("unknown option or missing value: " + args[i]);
        }
        *field->second = args[++i];
    }
    // Checked after all options, so a value kept from the stored settings is judged too.
    if (texts.serverUrl.empty() || !texts.serverUrl.ends_with('/')) {
        std::cerr << "quillmark: the server URL must end with \"/\" (got \"" << texts.serverUrl << "\")\n";
        return 1;
    }
    if (texts.gamePath.empty()) {
        std::cerr << "quillmark: a game path is needed (--game-path)\n";
        return 1;
    }
    // An empty key passes and removes signing; a non-empty one must parse before anything is
    // written.
    if (!texts.publicKey.empty() && !brightmoor::engine::PublisherKey::Parse(texts.publicKey)) {
        std::cerr << "quillmark: the public key is not an Ed25519 public key in base64 (44 characters, as "
                     "`brightmoor-publish public-key` prints it); nothing was written\n";
        return 1;
    }
    // Only a warning: the write goes on.
    if (texts.publicKey.empty() && texts.serverUrl.starts_with("http://")) {
        std::cerr << "quillmark: warning: the server address is http:// and no --public-key is set: anyone "
                     "on the network path between a player and the server can replace the game and the "
                     "launcher with programs of their own. Sign your releases and set --public-key.\n";
    }
    // The scrambled payload replaces the settings resource, the file is rewritten with the
    // caller's options, and the final settings are printed.
    const auto stored = settings::ScrambleSettingsPayload(texts);
    bundle.Set(kSettingsKey, stored);
    platform::WriteBundleToFile(launcher, bundle, options);
    Print(texts);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "quillmark", kUsage))
        return 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    platform::BundleWriteOptions options;
    // The flag is taken only for write and searched from the third argument, so a launcher named
    // like the flag stays the launcher; it is erased so Write's option pairs never see it.
    if (args.size() > 2 && args[0] == "write") {
        const auto flag = std::find(args.begin() + 2, args.end(), "--new-bundle");
        if (flag != args.end()) {
            options.newBundleInAnyFile = true;
            args.erase(flag);
        }
    }
    // show needs exactly LAUNCHER; write needs at least LAUNCHER.
    if (args.size() < 2 || (args[0] != "show" && args[0] != "write") ||
        (args[0] == "show" && args.size() != 2)) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        auto bundle = ReadForWriting(args[1], options);
        if (args[0] == "show")
            return Show(bundle);
        return Write(args[1], std::move(bundle), {args.begin() + 2, args.end()}, options);
    } catch (const settings::UnstorableText& error) {
        std::cerr << "quillmark: " << error.what() << '\n';
        return 1;
    } catch (const std::invalid_argument& error) {
        std::cerr << "quillmark: " << error.what() << '\n' << kUsage;
        return 2;
    } catch (const platform::NotAFreshExecutable& error) {
        std::cerr << "quillmark: " << error.what()
                  << ".\nIt does not look like a launcher fresh from the build. If it really is to get "
                     "its first resources, repeat with --new-bundle.\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "quillmark: " << error.what() << '\n';
        return 1;
    }
}
