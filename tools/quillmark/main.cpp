// quillmark: writes the embedded settings into a built launcher, or prints them.
//
//   quillmark show LAUNCHER
//   quillmark write LAUNCHER [--news-url URL] [--server-url URL] [--shortcut-name NAME]
//                            [--shortcut-flag TEXT] [--game-path PATH]
//
// `write` starts from the settings the launcher already has, if any, so an operator can change one
// value at a time. A shortcut flag of exactly "0" makes the launcher write its desktop shortcut.

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/resource_bundle.h"
#include "settings/settings_payload.h"

namespace platform = brightmoor::platform;
namespace settings = brightmoor::settings;

namespace {

constexpr const char* kUsage =
    "usage: quillmark show LAUNCHER\n"
    "       quillmark write LAUNCHER [--news-url URL] [--server-url URL] [--shortcut-name NAME]\n"
    "                                [--shortcut-flag TEXT] [--game-path PATH]\n"
    "The server URL must end with \"/\". A shortcut flag of exactly \"0\" turns the desktop shortcut on.\n";

const auto kSettingsKey = platform::ResourceKey::RawData(settings::kSettingsResourceId);

void Print(const settings::SettingsTexts& texts) {
    std::cout << "news-url:      " << texts.newsUrl << '\n'
              << "server-url:    " << texts.serverUrl << '\n'
              << "shortcut-name: " << texts.shortcutName << '\n'
              << "shortcut-flag: " << texts.shortcutFlag
              << (settings::FlagFromText(texts.shortcutFlag) ? " (no shortcut)"
                                                             : " (shortcut at every start)")
              << '\n'
              << "game-path:     " << texts.gamePath << '\n';
}

int Show(const platform::ResourceBundle& bundle) {
    const auto* stored = bundle.Find(kSettingsKey);
    if (!stored) {
        std::cerr << "quillmark: this launcher has no settings yet\n";
        return 1;
    }
    Print(settings::UnscrambleSettingsPayload(*stored));
    return 0;
}

int Write(const std::string& launcher, platform::ResourceBundle bundle,
          const std::vector<std::string>& args) {
    settings::SettingsTexts texts;
    texts.shortcutFlag = "1";
    texts.secondFlag = "1";
    if (const auto* stored = bundle.Find(kSettingsKey))
        texts = settings::UnscrambleSettingsPayload(*stored);

    const std::map<std::string, std::string*> fields = {
        {"--news-url", &texts.newsUrl},           {"--server-url", &texts.serverUrl},
        {"--shortcut-name", &texts.shortcutName}, {"--shortcut-flag", &texts.shortcutFlag},
        {"--game-path", &texts.gamePath},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto field = fields.find(args[i]);
        if (field == fields.end() || i + 1 == args.size()) {
            throw std::invalid_argument("unknown option or missing value: " + args[i]);
        }
        *field->second = args[++i];
    }
    if (texts.serverUrl.empty() || !texts.serverUrl.ends_with('/')) {
        std::cerr << "quillmark: the server URL must end with \"/\" (got \"" << texts.serverUrl << "\")\n";
        return 1;
    }
    if (texts.gamePath.empty()) {
        std::cerr << "quillmark: a game path is needed (--game-path)\n";
        return 1;
    }
    const auto stored = settings::ScrambleSettingsPayload(texts);
    bundle.Set(kSettingsKey, stored);
    platform::WriteBundleToFile(launcher, bundle);
    Print(texts);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2 || (args[0] != "show" && args[0] != "write") ||
        (args[0] == "show" && args.size() != 2)) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        auto bundle = platform::ResourceBundle::ReadFromFile(args[1]);
        if (args[0] == "show")
            return Show(bundle);
        return Write(args[1], std::move(bundle), {args.begin() + 2, args.end()});
    } catch (const settings::UnstorableText& error) {
        std::cerr << "quillmark: " << error.what() << '\n';
        return 1;
    } catch (const std::invalid_argument& error) {
        std::cerr << "quillmark: " << error.what() << '\n' << kUsage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "quillmark: " << error.what() << '\n';
        return 1;
    }
}
