/*
 * Builds Settings from the scrambled resource and finds the stamp of the last applied update. The
 * resource constructor shows a message box before it raises, so a caller gets either a full record
 * or an exception. LoadSettingsFrom builds with stamp 0.0, then replaces it with the stamp read
 * from data.dat in the folder taken from gamePath.
 */
#include "settings/settings.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/message_box.h"
#include "platform/own_executable.h"
#include "settings/settings_payload.h"

namespace brightmoor::settings {

// Delegates with the running executable's own resources.
Settings::Settings(std::int32_t resourceId, double stamp)
    : Settings(platform::OwnResources(), resourceId, stamp) {}

Settings::Settings(const platform::ResourceBundle& resources, std::int32_t resourceId, double stamp)
    : lastAppliedStamp(stamp) {
    const auto* stored = resources.Find(platform::ResourceKey::RawData(resourceId));
    if (!stored) {
        platform::ShowMessageBox("No settings. Please use Quillmark.exe", "Error",
                                 platform::MessageIcon::Error);
        throw std::runtime_error("No resource!");
    }
    SettingsTexts texts;
    try {
        texts = UnscrambleSettingsPayload(*stored);
    } catch (const DamagedSettings& damage) {
        platform::ShowMessageBox(std::string(damage.what()) + ". Please write them again with Quillmark.exe",
                                 "Error", platform::MessageIcon::Error);
        throw;
    }
    // Members are set only after every string has decoded; secondFlag is not kept.
    newsUrl = std::move(texts.newsUrl);
    serverUrl = std::move(texts.serverUrl);
    shortcutName = std::move(texts.shortcutName);
    // Any text but "0", the empty text included, sets skipShortcut.
    skipShortcut = FlagFromText(texts.shortcutFlag);
    gamePath = std::move(texts.gamePath);
    publicKey = std::move(texts.publicKey);
}

Settings LoadSettings() {
    return LoadSettingsFrom(platform::OwnResources(), platform::OwnExecutableFolder());
}

Settings LoadSettingsFrom(const platform::ResourceBundle& resources,
                          const std::filesystem::path& launcherFolder) {
    // gamePath must be read first, because the data.dat location depends on it.
    Settings loaded(resources, kSettingsResourceId, 0.0);
    loaded.lastAppliedStamp = ReadDataFile(DataFilePath(launcherFolder, loaded.gamePath));
    return loaded;
}

std::filesystem::path DataFilePath(const std::filesystem::path& launcherFolder, const std::string& gamePath) {
    // "Game\bin\run.exe" gives "Game/bin/" and so LAUNCHER/Game/bin/data.dat; "C:run.exe" gives
    // "C:"; "run.exe" gives "" and data.dat sits beside the launcher.
    const auto folderEnd = gamePath.find_last_of("\\:");
    std::string folderPart =
        folderEnd == std::string::npos ? std::string() : gamePath.substr(0, folderEnd + 1);
    for (char& c : folderPart) {
        if (c == '\\')
            c = '/';
    }
    // Plain concatenation rather than operator/ keeps a folder part that starts with "/" (from a
    // leading backslash) under launcherFolder instead of replacing it.
    return launcherFolder.string() + (launcherFolder.string().ends_with('/') ? "" : "/") + folderPart +
           "data.dat";
}

double ReadDataFile(const std::filesystem::path& path) {
    std::error_code error;
    // An error while checking also counts as absent and gives 0.0.
    if (!std::filesystem::exists(path, error))
        return 0.0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "Warning: cannot open %s; every file will be checked\n", path.c_str());
        return 0.0;
    }
    std::array<unsigned char, 8> bytes{};
    // A short file leaves the rest of the bytes zero, e.g. a 4-byte file fills only the low 4.
    in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    std::uint64_t bits = 0;
    // Little-endian whatever the host's order: six zero bytes, then F0 and 3F, give
    // 0x3FF0000000000000, which is 1.0.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bits |= std::uint64_t{bytes[i]} << (8 * i);
    return std::bit_cast<double>(bits);
}

}  // namespace brightmoor::settings
