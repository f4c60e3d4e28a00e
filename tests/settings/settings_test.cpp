#include "settings/settings.h"

#include <gtest/gtest.h>

#include "settings/settings_payload.h"
#include "support/message_capture.h"
#include "support/temp_folder.h"

namespace brightmoor::settings {
namespace {

using platform::ResourceBundle;
using platform::ResourceKey;
using testing::MessageCapture;
using testing::TempFolder;
using testing::WriteFile;

ResourceBundle BundleWith(const SettingsTexts& texts) {
    ResourceBundle bundle;
    bundle.Set(ResourceKey::RawData(kSettingsResourceId), ScrambleSettingsPayload(texts));
    return bundle;
}

TEST(Settings, FillsTheRecordFromTheResource) {
    const auto bundle =
        BundleWith({"http://news/", "http://server/", "Brightmoor", "1", "0", "bin\\game.exe"});
    const Settings read(bundle, kSettingsResourceId, 4.5);
    EXPECT_EQ(read.newsUrl, "http://news/");
    EXPECT_EQ(read.serverUrl, "http://server/");
    EXPECT_EQ(read.shortcutName, "Brightmoor");
    EXPECT_TRUE(read.skipShortcut);  // the fifth string ("0") is read past, not used
    EXPECT_EQ(read.gamePath, "bin\\game.exe");
    EXPECT_EQ(read.lastAppliedStamp, 4.5);
}

TEST(Settings, MissingResourceShowsTheBoxAndFails) {
    MessageCapture recorder;
    try {
        Settings(ResourceBundle(), kSettingsResourceId, 0.0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No resource!");
    }
    ASSERT_EQ(recorder.Boxes().size(), 1u);
    EXPECT_EQ(recorder.Boxes()[0].text, "No settings. Please use Quillmark.exe");
    EXPECT_EQ(recorder.Boxes()[0].caption, "Error");
}

TEST(Settings, DamagedPayloadShowsWhatIsWrongAndFails) {
    MessageCapture recorder;
    auto stored = ScrambleSettingsPayload({"a", "b", "c", "d", "e", "f"});
    stored.resize(stored.size() - 1);
    ResourceBundle bundle;
    bundle.Set(ResourceKey::RawData(kSettingsResourceId), stored);
    EXPECT_THROW(Settings(bundle, kSettingsResourceId, 0.0), DamagedSettings);
    ASSERT_EQ(recorder.Boxes().size(), 1u);
    EXPECT_NE(recorder.Boxes()[0].text.find("damaged"), std::string::npos);
}

TEST(DataFilePath, TakesTheFolderPartOfTheGamePath) {
    const struct {
        const char* gamePath;
        const char* expected;
    } cases[] = {
        {"game.exe", "/opt/Game/data.dat"},
        {"", "/opt/Game/data.dat"},
        {"system\\game.exe", "/opt/Game/system/data.dat"},
        {"sub\\dir\\game.exe", "/opt/Game/sub/dir/data.dat"},
        {"sub\\dir\\", "/opt/Game/sub/dir/data.dat"},
        {"C:game.exe", "/opt/Game/C:data.dat"},
        {"my game\\Spiel ö.exe", "/opt/Game/my game/data.dat"},
        {"sub/game.exe", "/opt/Game/data.dat"},  // only "\" and ":" end the folder part
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataFilePath("/opt/Game/", c.gamePath), c.expected) << c.gamePath;
        EXPECT_EQ(DataFilePath("/opt/Game", c.gamePath), c.expected) << c.gamePath;
    }
}

TEST(DataFile, ReadsTheFirstEightBytesLittleEndianWithMissingBytesZero) {
    TempFolder folder;
    const struct {
        const char* name;
        std::string bytes;
        double expected;
    } cases[] = {
        {"empty", "", 0.0},
        {"exact", std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8), 1.0},
        {"longer", std::string("\x00\x00\x00\x00\x00\x00\x00\x40 trailing", 18), 2.0},
        {"short", std::string("\x00\x00\x00", 3), 0.0},
        // one low byte and seven zero bytes: the smallest denormal
        {"short non-zero", std::string("\x01", 1), 4.9406564584124654e-324},
    };
    for (const auto& c : cases) {
        const auto path = folder / c.name;
        WriteFile(path, c.bytes);
        EXPECT_EQ(ReadDataFile(path), c.expected) << c.name;
    }
    EXPECT_EQ(ReadDataFile(folder / "absent"), 0.0);
}

TEST(LoadSettings, AppliesDataDatFromTheGameFolder) {
    TempFolder folder("brightmoor launcher ä");
    WriteFile(folder / "mein spiel/data.dat", std::string("\x00\x00\x00\x00\x00\x00\x08\x40", 8));
    const Settings loaded =
        LoadSettingsFrom(BundleWith({"n", "http://s/", "", "0", "0", "mein spiel\\game.exe"}), folder.Path());
    EXPECT_EQ(loaded.lastAppliedStamp, 3.0);
    EXPECT_FALSE(loaded.skipShortcut);
    EXPECT_EQ(loaded.serverUrl, "http://s/");
}

}  // namespace
}  // namespace brightmoor::settings
