// The operator's path: a built launcher and settings written into it by quillmark. How the launcher's
// window reacts to missing or damaged settings is tested with the window (tests/window).

#include <gtest/gtest.h>

#include "platform/resource_bundle.h"
#include "settings/settings_payload.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace brightmoor {
namespace {

using testing::RunProcess;
using testing::TempFolder;

class LauncherCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::copy_file(LAUNCHER_PATH, launcher);
        std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    }
    TempFolder folder{"brightmoor game folder ü"};
    std::filesystem::path launcher = folder / "Brightmoor Launcher";
};

TEST_F(LauncherCopy, ReadsBackWhatQuillmarkWrote) {
    const std::string shortcutName = "Brightmoor \xF0\x9F\x8E\xAE Online";
    const auto write =
        RunProcess({QUILLMARK_PATH, "write", launcher.string(), "--news-url", "http://127.0.0.1/news",
                    "--server-url", "http://127.0.0.1:8080/updates/", "--shortcut-name", shortcutName,
                    "--shortcut-flag", "0", "--game-path", "système\\game.exe"});
    ASSERT_EQ(write.exitCode, 0) << write.output;

    const auto show = RunProcess({QUILLMARK_PATH, "show", launcher.string()});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_NE(show.output.find("shortcut-name: " + shortcutName + "\n"), std::string::npos) << show.output;
    EXPECT_NE(show.output.find("shortcut-flag: 0 (shortcut at every start)"), std::string::npos)
        << show.output;

    // Changing one value keeps the others.
    ASSERT_EQ(RunProcess({QUILLMARK_PATH, "write", launcher.string(), "--shortcut-flag", "00"}).exitCode, 0);
    const auto bundle = platform::ResourceBundle::ReadFromFile(launcher);
    const auto* stored = bundle.Find(platform::ResourceKey::RawData(settings::kSettingsResourceId));
    ASSERT_NE(stored, nullptr);
    const auto texts = settings::UnscrambleSettingsPayload(*stored);
    EXPECT_EQ(texts.shortcutName, shortcutName);
    EXPECT_EQ(texts.shortcutFlag, "00");
    EXPECT_EQ(texts.gamePath, "système\\game.exe");

    // The default resources are still there after the rewrite.
    const auto list = RunProcess({RESOURCE_TOOL_PATH, launcher.string(), "list"});
    EXPECT_NE(list.output.find("data \"INTER\""), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("string 117"), std::string::npos) << list.output;
}

TEST_F(LauncherCopy, QuillmarkRefusesAServerUrlWithoutTrailingSlash) {
    const auto write = RunProcess({QUILLMARK_PATH, "write", launcher.string(), "--server-url",
                                   "http://127.0.0.1/updates", "--game-path", "g"});
    EXPECT_EQ(write.exitCode, 1);
    EXPECT_NE(write.output.find("must end with \"/\""), std::string::npos) << write.output;
    const auto bundle = platform::ResourceBundle::ReadFromFile(launcher);
    EXPECT_EQ(bundle.Find(platform::ResourceKey::RawData(settings::kSettingsResourceId)), nullptr)
        << "still without settings";
}

}  // namespace
}  // namespace brightmoor
