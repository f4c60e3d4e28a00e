#pragma once
// The launcher's configuration, embedded in its own executable, and the stamp of the last applied
// update, kept in `data.dat` beside the game.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/resource_bundle.h"

namespace brightmoor::settings {

struct Settings {
    std::string newsUrl;
    std::string serverUrl;
    std::string shortcutName;
    bool skipShortcut = false;
    std::string gamePath;
    // The publisher's public key (base64); empty: unsigned mode.
    std::string publicKey;
    // Newest update-list time stamp already applied; 0.0 when none is known.
    double lastAppliedStamp = 0.0;

    Settings() = default;
    // Reads resource `resourceId` of the running executable. When it is missing the "No settings" box is
    // shown and std::runtime_error("No resource!") raised; a damaged payload is shown and raised as
    // DamagedSettings. No partly filled record is ever handed on.
    Settings(std::int32_t resourceId, double stamp);
    Settings(const platform::ResourceBundle& resources, std::int32_t resourceId, double stamp);
};

// The settings of the running executable with the stamp of its `data.dat`. Raises as Settings does.
Settings LoadSettings();
// The same for a given bundle and launcher folder.
Settings LoadSettingsFrom(const platform::ResourceBundle& resources,
                          const std::filesystem::path& launcherFolder);

// launcherFolder + folder part of `gamePath` (up to and including its last "\" or ":") + "data.dat".
// Backslashes of the stored path become "/" here, where the file system is touched.
std::filesystem::path DataFilePath(const std::filesystem::path& launcherFolder, const std::string& gamePath);

// The stamp in `data.dat`: its first 8 bytes as a little-endian double, missing bytes read as zero.
// Absent or unreadable file: 0.0, so that every file gets checked.
double ReadDataFile(const std::filesystem::path& path);

}  // namespace brightmoor::settings
