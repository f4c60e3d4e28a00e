// Publisher, server and updater together: an empty folder synchronised from each server recipe ends
// with every published file, byte for byte.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "recipe_server.h"
#include "release_builder.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace brightmoor::testing {
namespace {

namespace fs = std::filesystem;

// Gives the same bytes for the same seed. When a draw is divisible by five (about one byte in
// five), a second draw supplies a random byte. Otherwise the byte cycles through 'a' to 'k', so
// the content is only partly compressible.
std::string Noise(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(generator() % 5 == 0 ? generator() : 'a' + i % 11);
    return bytes;
}

// Runs once for each recipe listed in the instantiation at the end of the file.
class EndToEndTest : public ::testing::TestWithParam<Recipe> {};

TEST_P(EndToEndTest, EmptyFolderEndsEqualToTheGameFolder) {
    TempFolder folder("brightmoor-e2e");
    const fs::path game = folder / "game";
    const std::map<std::string, std::string> tree = {
        {"game.exe", Noise(300'000, 1)},
        {"data/maps/level 1.map", Noise(60'000, 2)},
        {"data/Größe/R&D notes.txt", "research & development\n"},
        {"data/empty.dat", ""},
        {"data/big/archive.pak", Noise(10 * 1024 * 1024, 3)},  // above 9 MiB: fetched on its own
    };
    for (const auto& [path, bytes] : tree)
        WriteFile(game / path, bytes);
    publisher::BuildOptions options;
    options.gameFolder = game;
    options.releaseFolder = folder / "release";
    std::ostringstream notes;
    publisher::BuildRelease(options, notes);

    // Serves the freshly built release and keeps its own state under "server". Destroying it when
    // the test ends stops the server.
    const RecipeServer server(GetParam(), folder / "release", folder / "server");
    const fs::path player = folder / "player";
    fs::create_directories(player);
    // The player folder starts empty, so the updater has to fetch every listed file.
    const auto run = RunProcess({BRIGHTMOOR_UPDATE_PATH, "--server", server.Url(), "--dir", player.string(),
                                 "--game-path", "game.exe"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const auto& [path, bytes] : tree) {
        ASSERT_TRUE(fs::is_regular_file(player / path)) << path;
        // Uses == inside EXPECT_TRUE rather than EXPECT_EQ, so that a mismatch does not print
        // megabytes of file content.
        EXPECT_TRUE(ReadFile(player / path) == bytes) << path;
    }
    // A second run with --full-check over the now complete folder must also end with exit code 0.
    const auto again = RunProcess({BRIGHTMOOR_UPDATE_PATH, "--server", server.Url(), "--dir", player.string(),
                                   "--game-path", "game.exe", "--full-check"});
    EXPECT_EQ(again.exitCode, 0) << again.output;
}

// Names each instance after RecipeName, for example
// "Recipes/EndToEndTest.EmptyFolderEndsEqualToTheGameFolder/php_builtin_server".
INSTANTIATE_TEST_SUITE_P(Recipes, EndToEndTest, ::testing::Values(Recipe::Local, Recipe::Nginx),
                         [](const auto& info) { return std::string(RecipeName(info.param)); });

}  // namespace
}  // namespace brightmoor::testing
