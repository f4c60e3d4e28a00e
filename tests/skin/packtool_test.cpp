// The operators' pack tool, run as they run it.

#include <gtest/gtest.h>

#include "skin/pack_layout/pack_layout.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace brightmoor::skin {
namespace {

using testing::ReadFile;
using testing::RunProcess;
using testing::TempFolder;
using testing::WriteFile;

std::string FakePng(const std::string& body) {
    return std::string("\x89PNG\r\n\x1A\n", 8) + body;
}

TEST(Packtool, BuildsFromAFolderListsAndExtracts) {
    TempFolder folder;
    const auto images = folder / "images";
    std::filesystem::create_directory(images);
    WriteFile(images / "-1.png", FakePng("background"));
    WriteFile(images / "50.png", FakePng("check"));
    WriteFile(images / "150.PNG", FakePng("arabic check"));
    WriteFile(images / "README.txt", "not an image, left out");
    const auto pack = folder / "skin.pack";

    const auto build = RunProcess({PACKTOOL_PATH, "build", pack.string(), images.string()});
    ASSERT_EQ(build.exitCode, 0) << build.output;

    const auto list = RunProcess({PACKTOOL_PATH, "list", pack.string()});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.output.substr(list.output.find('\n') + 1),
              "-1\t0\t18\t?\n50\t18\t13\t?\n150\t31\t20\t?\n");  // sorted by id; fakes carry no size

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
    ASSERT_EQ(RunProcess({PACKTOOL_PATH, "build", pack.string(), "5=" + (folder / "a.png").string(),
                          "5=" + (folder / "b.png").string()})
                  .exitCode,
              0);
    const auto list = RunProcess({PACKTOOL_PATH, "list", pack.string()});
    EXPECT_NE(list.output.find("5\t0\t13\t?\t(hidden by a later entry with the same id)\n"),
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
    WriteFile(images / "start.png", FakePng("x"));
    WriteFile(folder / "photo.png", "GIF89a not a png");
    WriteFile(folder / "good.png", FakePng("good"));
    const auto pack = folder / "skin.pack";
    ASSERT_EQ(
        RunProcess({PACKTOOL_PATH, "build", pack.string(), "1=" + (folder / "good.png").string()}).exitCode,
        0);
    auto damaged = ReadFile(pack);
    damaged[2] ^= 1;
    WriteFile(folder / "damaged.pack", damaged);

    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"build", pack.string(), images.string()}, 1, "the file name must be an image id"},
        {{"build", pack.string(), "7=" + (folder / "photo.png").string()}, 1, "image 7 is not a PNG file"},
        {{"build", pack.string(), "7=" + (folder / "missing.png").string()}, 1, "cannot read"},
        {{"build", pack.string(), "x=" + (folder / "good.png").string()}, 2, "expected ID=FILE"},
        {{"extract", pack.string(), "2", (folder / "out.png").string()}, 1, "No such image! (id 2)"},
        {{"list", (folder / "damaged.pack").string()}, 1, "damaged (digest mismatch)"},
        {{"frobnicate"}, 2, "usage:"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {PACKTOOL_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = RunProcess(argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    // A failed build leaves the earlier pack alone.
    EXPECT_EQ(RunProcess({PACKTOOL_PATH, "list", pack.string()}).exitCode, 0);
}

}  // namespace
}  // namespace brightmoor::skin
