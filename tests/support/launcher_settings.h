#pragma once
// Settings stamped into a launcher as quillmark stamps them, for tests and benchmarks that need a
// launcher file (or its resources) with settings of their own.

#include <filesystem>

#include "platform/resource_bundle.h"
#include "settings/settings_payload.h"

namespace brightmoor::testing {

// Stores `texts` as the bundle's settings resource, replacing any there.
void StampSettings(platform::ResourceBundle& bundle, const settings::SettingsTexts& texts);

// The same in the file: its other resources stay. A file without resources (a script standing in for
// the launcher, noise) gets a bundle of its own.
void WriteSettingsInto(const std::filesystem::path& launcherFile, const settings::SettingsTexts& texts);

}  // namespace brightmoor::testing
