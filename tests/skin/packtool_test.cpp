// The operators' pack tool, run as they run it.

#include <gtest/gtest.h>

#include "skin/pack_layout/pack_layout.h"
#include "skin/pack_layout/sha1.h"
#include "support/png_fixture.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace brightmoor::skin {
namespace {

using testing::ReadFile;
using testing::RunProcess;
using testing::TempFolder;
using testing::WriteFile;

// Each image is MinimalPng of the body, which is 57 bytes plus the body's length: "background"
// gives 67, "check" 62 and "arabic check" 69.
std::string FakePng(const std::string& body) {
    return testing::MinimalPng(body);
}

TEST(Packtool, BuildsFromAFolderListsAndExtracts) {
    TempFolder folder;
    const auto images = folder / "images";
    std::filesystem::create_directory(images);
    // The file names are the image ids. -1 shows that negative ids are taken, 150.PNG shows that
    // the extension matches in upper case too, and README.txt shows that non-PNG files are skipped
    // rather than refused.
    WriteFile(images / "-1.png", FakePng("background"));
    WriteFile(images / "50.png", FakePng("check"));
    WriteFile(images / "150.PNG", FakePng("arabic check"));
    WriteFile(images / "README.txt", "not an image, left out");
    const auto pack = folder / "skin.pack";

    const auto build = RunProcess({PACKTOOL_PATH, "build", pack.string(), images.string()});
    ASSERT_EQ(build.exitCode, 0) << build.output;

    const auto list = RunProcess({PACKTOOL_PATH, "list", pack.string()});
    EXPECT_EQ(list.exitCode, 0);
    // The text before the first newline is skipped. Each row then holds the id, the running sum of
    // the earlier sizes (0, 67, 129), the size (67, 62, 69) and 1x1. Rows come in numeric id order
    // -1, 50, 150, although "150" sorts before "50" as text.
    EXPECT_EQ(list.output.substr(list.output.find('\n') + 1),
              "-1\t0\t67\t1x1\n50\t67\t62\t1x1\n150\t129\t69\t1x1\n");  // sorted by id

    // The first and last entries are extracted and compared byte for byte with what was written.
    for (const auto& [id, body] : {std::pair{"-1", "background"}, {"150", "arabic check"}}) {
        const auto out = folder / (std::string(id) + ".out");
        const auto extract = RunProcess({PACKTOOL_PATH, "extract", pack.string(), id, out.string()});
        ASSERT_EQ(extract.exitCode, 0) << extract.output;
        EXPECT_EQ(ReadFile(out), FakePng(body));
    }
}

TEST(Packtool, RepeatedIdFromPairsExtractsTheLaterOne) {
    TempFolder folder;
    WriteFile(folder / "a.png", FakePng("first"));
    WriteFile(folder / "b.png", FakePng("second"));
    const auto pack = folder / "skin.pack";
    // Two ID=FILE pairs name the same id 5, and both are stored.
    ASSERT_EQ(RunProcess({PACKTOOL_PATH, "build", pack.string(), "5=" + (folder / "a.png").string(),
                          "5=" + (folder / "b.png").string()})
                  .exitCode,
              0);
    const auto list = RunProcess({PACKTOOL_PATH, "list", pack.string()});
    // The earlier entry stays in the pack at 0 with 62 bytes ("first" is 5 bytes), and list marks
    // it as hidden.
    EXPECT_NE(list.output.find("5\t0\t62\t1x1\t(hidden by a later entry with the same id)\n"),
              std::string::npos)
        << list.output;
    const auto out = folder / "out.png";
    ASSERT_EQ(RunProcess({PACKTOOL_PATH, "extract", pack.string(), "5", out.string()}).exitCode, 0);
    EXPECT_EQ(ReadFile(out), FakePng("second"));
}

TEST(Packtool, ReportsWhatIsWrong) {
    TempFolder folder;
    const auto images = folder / "images";
    std::filesystem::create_directory(images);
    // start.png is a PNG whose name is not an id, so building this folder fails. photo.png starts
    // like a GIF, and cut.png is a whole PNG without its last byte.
    WriteFile(images / "start.png", FakePng("x"));
    WriteFile(folder / "photo.png", "GIF89a not a png");
    WriteFile(folder / "good.png", FakePng("good"));
    const std::string good = FakePng("good");
    WriteFile(folder / "cut.png", good.substr(0, good.size() - 1));
    std::filesystem::create_directories(folder / "taken.pack" / "inside");  // renaming onto it fails
    const auto pack = folder / "skin.pack";
    // A good pack is built first. The failing builds below target the same path and must leave it
    // readable.
    ASSERT_EQ(
        RunProcess({PACKTOOL_PATH, "build", pack.string(), "1=" + (folder / "good.png").string()}).exitCode,
        0);
    auto damaged = ReadFile(pack);
    // Flipping one bit of byte 2 makes the contents disagree with the stored digest.
    damaged[2] ^= 1;
    WriteFile(folder / "damaged.pack", damaged);

    // Exit code 2 marks a command line the tool cannot parse (a bad ID=FILE, an unknown command).
    // Exit code 1 marks a run it understood that then failed.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"build", pack.string(), images.string()}, 1, "the file name must be an image id"},
        {{"build", pack.string(), "7=" + (folder / "photo.png").string()},
         1,
         "image 7 is not a whole PNG file"},
        {{"build", pack.string(), "7=" + (folder / "missing.png").string()}, 1, "cannot read"},
        {{"build", pack.string(), "1=" + (folder / "good.png").string(),
          "50=" + (folder / "cut.png").string()},
         1,
         "image 50 is not a whole PNG file: it ends after"},
        {{"build", (folder / "taken.pack").string(), "1=" + (folder / "good.png").string()},
         1,
         "cannot write"},
        {{"build", pack.string(), "x=" + (folder / "good.png").string()}, 2, "expected ID=FILE"},
        {{"extract", pack.string(), "2", (folder / "out.png").string()}, 1, "No such image! (id 2)"},
        {{"list", (folder / "damaged.pack").string()}, 1, "damaged (digest mismatch)"},
        {{"frobnicate"}, 2, "usage:"},
    };
    // Each case runs the tool with its arguments and looks for the message anywhere in the
    // combined standard output and standard error.
    for (const auto& c : cases) {
        std::vector<std::string> argv = {PACKTOOL_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = RunProcess(argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    // A failed build leaves the earlier pack alone, and nothing half-written behind.
    EXPECT_EQ(RunProcess({PACKTOOL_PATH, "list", pack.string()}).exitCode, 0);
    // A NAME.partial file is checked beside both targets: the one whose rename failed and the one
    // whose inputs were refused.
    EXPECT_FALSE(std::filesystem::exists(folder / "taken.pack.partial"));
    EXPECT_FALSE(std::filesystem::exists(folder / "skin.pack.partial"));
}

// A pack made by another producer may hold a cut image; list names it and fails.
TEST(Packtool, ListMarksImagesThatAreNotWholePngFiles) {
    TempFolder folder;
    const std::string good = FakePng("good");
    // The pack is built by hand. The payload is the good PNG without its last byte (60 of its 61
    // bytes), followed by one table entry of three 32-bit words 7, 0, 0, each stored low byte
    // first.
    std::vector<std::uint8_t> plain(good.begin(), good.end() - 1);
    for (const std::uint32_t value : {7u, 0u, 0u})
        for (int shift = 0; shift < 32; shift += 8)
            plain.push_back(static_cast<std::uint8_t>(value >> shift));
    // The pack is sealed with the pack layout's own steps: the SHA-1 of the plain bytes, then
    // XorWithTrailer with that digest, then the 20-byte digest appended.
    const auto digest = Sha1(plain);
    XorWithTrailer(plain, digest);
    plain.insert(plain.end(), digest.begin(), digest.end());
    const auto pack = folder / "other.pack";
    WriteFile(pack, std::string(plain.begin(), plain.end()));

    const auto list = RunProcess({PACKTOOL_PATH, "list", pack.string()});
    // list exits 1 and reports entry 7 at 0 with 60 bytes as damaged, naming where it ends.
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_NE(list.output.find("7\t0\t60\t1x1\t(damaged: it ends after 60 bytes"), std::string::npos)
        << list.output;
}

}  // namespace
}  // namespace brightmoor::skin
