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

// Each test works on its own copy of the built launcher. The copy sits in a fresh folder whose
// name has a space and a non-ASCII letter, so the tools' path handling is exercised.
class LauncherCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::copy_file(LAUNCHER_PATH, launcher);
        // Sets the copy's permissions to exactly owner read, write and execute, so it can be
        // rewritten and run whatever permissions the build gave it.
        std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    }
    TempFolder folder{"brightmoor game folder ü"};
    std::filesystem::path launcher = folder / "Brightmoor Launcher";
};

TEST_F(LauncherCopy, ReadsBackWhatQuillmarkWrote) {
    // A name with non-ASCII bytes, written as UTF-8 escapes. show must print it back unchanged.
    const std::string shortcutName = "Brightmoor \xF0\x9F\x8E\xAE Online";
    // Sets every value in one write. The game path carries a backslash and a non-ASCII letter.
    const auto write =
        RunProcess({QUILLMARK_PATH, "write", launcher.string(), "--news-url", "http://127.0.0.1/news",
                    "--server-url", "http://127.0.0.1:8080/updates/", "--shortcut-name", shortcutName,
                    "--shortcut-flag", "0", "--game-path", "système\\game.exe"});
    ASSERT_EQ(write.exitCode, 0) << write.output;

    const auto show = RunProcess({QUILLMARK_PATH, "show", launcher.string()});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_NE(show.output.find("shortcut-name: " + shortcutName + "\n"), std::string::npos) << show.output;
    // show prints the flag together with its meaning.
    EXPECT_NE(show.output.find("shortcut-flag: 0 (shortcut at every start)"), std::string::npos)
        << show.output;

    // Changing one value keeps the others.
    ASSERT_EQ(RunProcess({QUILLMARK_PATH, "write", launcher.string(), "--shortcut-flag", "00"}).exitCode, 0);
    // The file is read directly. This checks that the second write, which gave only the flag, kept
    // the name and game path and stored "00" as given rather than as 0.
    const auto bundle = platform::ResourceBundle::ReadFromFile(launcher);
    const auto* stored = bundle.Find(platform::ResourceKey::RawData(settings::kSettingsResourceId));
    ASSERT_NE(stored, nullptr);
    const auto texts = settings::UnscrambleSettingsPayload(*stored);
    EXPECT_EQ(texts.shortcutName, shortcutName);
    EXPECT_EQ(texts.shortcutFlag, "00");
    EXPECT_EQ(texts.gamePath, "système\\game.exe");

    // The default resources are still there after the rewrite.
    const auto list = RunProcess({RESOURCE_TOOL_PATH, launcher.string(), "list"});
    // These entries come from the build, and the rewrite must not drop them.
    EXPECT_NE(list.output.find("data \"INTER\""), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("string 117"), std::string::npos) << list.output;
}

// The cases run in order on one launcher, each starting from what the one before left. The refused
// key writes nothing, so there are no settings yet. Then http without a key warns, a key is
// stored, another write keeps it, and an empty key removes it.
TEST_F(LauncherCopy, QuillmarkWritesAPublicKeyOnlyWhenItIsOneAndWarnsAboutHttpWithout) {
    // The base64 of 32 bytes that OpenSSL takes as an Ed25519 public key.
    const std::string key = "kbV5Jd5EADJksKvQeiFx+v91MZeZcGJdZEnBVci1NF8=";
    // Returns "(no settings)" when the resource is absent, which differs from a stored empty key.
    const auto storedKey = [&] {
        const auto bundle = platform::ResourceBundle::ReadFromFile(launcher);
        const auto* stored = bundle.Find(platform::ResourceKey::RawData(settings::kSettingsResourceId));
        return stored ? settings::UnscrambleSettingsPayload(*stored).publicKey : std::string("(no settings)");
    };
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int exitCode;
        std::string storedAfter;
        bool warns;
    };
    const Case cases[] = {
        {"a key that is not one",
         {"--server-url", "http://127.0.0.1/up/", "--public-key", key.substr(1)},
         1,
         "(no settings)",
         false},
        {"http without a key", {"--server-url", "http://127.0.0.1/up/"}, 0, "", true},
        {"http with a key", {"--server-url", "http://127.0.0.1/up/", "--public-key", key}, 0, key, false},
        {"another value, the key kept", {"--shortcut-flag", "1"}, 0, key, false},
        {"the key removed, https",
         {"--server-url", "https://127.0.0.1/up/", "--public-key", ""},
         0,
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every run passes a game path, so that value is never what fails.
        std::vector<std::string> argv = {QUILLMARK_PATH, "write", launcher.string(), "--game-path", "g"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const auto write = RunProcess(argv);
        EXPECT_EQ(write.exitCode, c.exitCode) << write.output;
        // The network warning must appear exactly when the case expects one, which here is only
        // for http with no key.
        EXPECT_EQ(write.output.find("anyone on the network path") != std::string::npos, c.warns)
            << write.output;
        if (c.exitCode != 0) {
            EXPECT_NE(write.output.find("nothing was written"), std::string::npos) << write.output;
        }
        EXPECT_EQ(storedKey(), c.storedAfter);
        if (c.exitCode == 0) {
            const auto show = RunProcess({QUILLMARK_PATH, "show", launcher.string()});
            // show prints "(none" for an empty key, and the key itself otherwise.
            EXPECT_NE(show.output.find("public-key:    " + (c.storedAfter.empty() ? "(none" : c.storedAfter)),
                      std::string::npos)
                << show.output;
        }
    }
}

TEST_F(LauncherCopy, QuillmarkRefusesAServerUrlWithoutTrailingSlash) {
    // A server URL without the trailing slash is refused before anything is written, so the fresh
    // copy still has no settings resource.
    const auto write = RunProcess({QUILLMARK_PATH, "write", launcher.string(), "--server-url",
                                   "http://127.0.0.1/updates", "--game-path", "g"});
    EXPECT_EQ(write.exitCode, 1);
    EXPECT_NE(write.output.find("must end with \"/\""), std::string::npos) << write.output;
    const auto bundle = platform::ResourceBundle::ReadFromFile(launcher);
    EXPECT_EQ(bundle.Find(platform::ResourceKey::RawData(settings::kSettingsResourceId)), nullptr)
        << "still without settings";
}

// The launcher's message for damaged settings sends the operator to quillmark, so quillmark must be able
// to write over them; it starts from the defaults and wants the values that have none.
TEST_F(LauncherCopy, QuillmarkRepairsDamagedSettings) {
    const auto damaged = folder / "damaged";
    // A one-byte payload, stored with the resource tool under id 64832, which quillmark then
    // reports as damaged.
    testing::WriteFile(damaged, "\x05");
    ASSERT_EQ(
        RunProcess({RESOURCE_TOOL_PATH, launcher.string(), "set", "--data", "64832=" + damaged.string()})
            .exitCode,
        0);
    // Given only the flag, quillmark starts from the defaults and refuses because the server URL
    // it would keep does not end with a slash.
    const auto partial = RunProcess({QUILLMARK_PATH, "write", launcher.string(), "--shortcut-flag", "0"});
    EXPECT_EQ(partial.exitCode, 1);
    EXPECT_NE(partial.output.find("starting from the defaults"), std::string::npos) << partial.output;
    EXPECT_NE(partial.output.find("must end with \"/\""), std::string::npos) << partial.output;

    // Giving the server URL and game path succeeds. The flag shows the default 1, so the refused
    // run's 0 was not kept.
    const auto repair = RunProcess({QUILLMARK_PATH, "write", launcher.string(), "--server-url",
                                    "http://127.0.0.1/up/", "--game-path", "game.exe"});
    EXPECT_EQ(repair.exitCode, 0) << repair.output;
    EXPECT_NE(repair.output.find("settings are damaged"), std::string::npos) << repair.output;
    EXPECT_NE(repair.output.find("shortcut-flag: 1 (no shortcut)"), std::string::npos) << repair.output;
    const auto bundle = platform::ResourceBundle::ReadFromFile(launcher);
    const auto* stored = bundle.Find(platform::ResourceKey::RawData(settings::kSettingsResourceId));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(settings::UnscrambleSettingsPayload(*stored).serverUrl, "http://127.0.0.1/up/");
}

// A launcher whose bundle no longer ends the file: the launcher and both tools call it damage, and
// neither tool writes anything.
TEST_F(LauncherCopy, AHiddenBundleIsDamageToTheLauncherAndTheTools) {
    // A first write gives the launcher a bundle.
    ASSERT_EQ(RunProcess({QUILLMARK_PATH, "write", launcher.string(), "--server-url", "http://127.0.0.1/",
                          "--game-path", "game.exe"})
                  .exitCode,
              0);
    const std::string whole = testing::ReadFile(launcher);
    // Two variants of the same file: one with a byte appended and one with its last byte cut.
    for (const std::string& content : {whole + "\n", whole.substr(0, whole.size() - 1)}) {
        testing::WriteFile(launcher, content);
        // The launcher itself exits 1 when started.
        const auto run = RunProcess({launcher.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find("resources are damaged"), std::string::npos) << run.output;

        const auto write = RunProcess(
            {QUILLMARK_PATH, "write", launcher.string(), "--server-url", "http://127.0.0.1/other/"});
        EXPECT_EQ(write.exitCode, 1);
        EXPECT_NE(write.output.find("resource bundle is damaged"), std::string::npos) << write.output;
        const auto set = RunProcess(
            {RESOURCE_TOOL_PATH, launcher.string(), "set", "--data", "64832=" + launcher.string()});
        EXPECT_EQ(set.exitCode, 1);
        // Neither tool changed a byte of the file.
        EXPECT_EQ(testing::ReadFile(launcher), content);
    }
}

TEST_F(LauncherCopy, AFirstBundleIntoAnyOtherFileNeedsToBeAskedFor) {
    const auto other = folder / "readme.txt";
    testing::WriteFile(other, "not a launcher");
    const std::vector<std::string> write = {
        QUILLMARK_PATH,      "write",       other.string(), "--server-url",
        "http://127.0.0.1/", "--game-path", "game.exe"};
    const auto refused = RunProcess(write);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("--new-bundle"), std::string::npos) << refused.output;
    // The refusal names the option to ask for and leaves the file as it was.
    EXPECT_EQ(testing::ReadFile(other), "not a launcher");

    auto asked = write;
    asked.push_back("--new-bundle");
    // With --new-bundle the write succeeds, and show can read the new bundle back.
    EXPECT_EQ(RunProcess(asked).exitCode, 0);
    EXPECT_EQ(RunProcess({QUILLMARK_PATH, "show", other.string()}).exitCode, 0);
}

}  // namespace
}  // namespace brightmoor
