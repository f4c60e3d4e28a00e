/*
 * StampSettings stores the scrambled settings payload under the settings resource id.
 * WriteSettingsInto reads a file's bundle, stamps it and writes it back, and a file without a
 * bundle gets a new one.
 */
#include "support/launcher_settings.h"

namespace brightmoor::testing {

void StampSettings(platform::ResourceBundle& bundle, const settings::SettingsTexts& texts) {
    bundle.Set(platform::ResourceKey::RawData(settings::kSettingsResourceId),
               settings::ScrambleSettingsPayload(texts));
}

void WriteSettingsInto(const std::filesystem::path& launcherFile, const settings::SettingsTexts& texts) {
    platform::ResourceBundle bundle = platform::ResourceBundle::ReadFromFile(launcherFile);
    StampSettings(bundle, texts);
    platform::WriteBundleToFile(launcherFile, bundle, {.newBundleInAnyFile = true});
}

}  // namespace brightmoor::testing
