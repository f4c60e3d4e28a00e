// The launcher's image pack: real PNGs packed by the operators' tool, loaded from a bundle and decoded.

#include "skin/png_pack.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "skin/pack_layout/sha1.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace brightmoor::skin {
namespace {

using platform::ResourceBundle;
using platform::ResourceKey;
using testing::ReadFile;
using testing::RunProcess;
using testing::TempFolder;

// Each channel, alpha included, comes from the pixel position and the seed, masked to 0..255. A
// PNG round trip must keep every value, and different seeds give different images of the same
// size.
QImage Gradient(int w, int h, int seed) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           qRgba((x * 7 + seed) & 0xFF, (y * 13 + seed) & 0xFF, seed & 0xFF, (x + y) & 0xFF));
    return image;
}

// Packs `images` with the pack tool from a folder of ID.png files and puts the pack into a bundle.
class PackedBundle {
  public:
    // Each image is saved as ID.png in a folder, and the pack tool builds that folder. The pack's
    // bytes are kept in stored and set in bundle as raw data under resourceId.
    explicit PackedBundle(const std::map<std::int32_t, QImage>& images, std::int32_t resourceId = 1) {
        const auto folder = temp_ / "images";
        std::filesystem::create_directory(folder);
        for (const auto& [id, image] : images)
            EXPECT_TRUE(
                image.save(QString::fromStdString((folder / (std::to_string(id) + ".png")).string())));
        const auto pack = temp_ / "skin.pack";
        const auto run = RunProcess({PACKTOOL_PATH, "build", pack.string(), folder.string()});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        stored = ReadFile(pack);
        bundle.Set(ResourceKey::RawData(resourceId), std::vector<std::uint8_t>(stored.begin(), stored.end()));
    }
    ResourceBundle bundle;
    std::string stored;

  private:
    // temp_ is declared last, so it is destroyed first. stored still holds the pack bytes after
    // the folder is removed.
    TempFolder temp_;
};

TEST(TPngPack, ImagesComeBackPixelForPixel) {
    const std::map<std::int32_t, QImage> images = {
        {-1, Gradient(40, 30, 1)}, {50, Gradient(18, 5, 2)}, {155, Gradient(18, 5, 3)}};
    PackedBundle packed(images);
    TPngPack pack;
    pack.load(packed.bundle, ResourceKey::RawData(1));
    EXPECT_EQ(pack.entries().size(), 3u);
    for (const auto& [id, image] : images) {
        // A decoded image may come back in another format. Converting it to ARGB32, the format
        // Gradient draws in, makes the equality a pixel comparison.
        const QImage got = pack.get(id).convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(got, image) << id;
    }
}

TEST(TPngPack, UnknownIdRaisesNoSuchImage) {
    TPngPack empty;
    try {
        // A pack that was never loaded has no entries, so every id is unknown.
        empty.get(-1);
        FAIL() << "no exception before load";
    } catch (const std::runtime_error& error) {
        // The message is exactly "No such image!", with no id. The pack tool's extract adds "(id
        // 2)".
        EXPECT_STREQ(error.what(), "No such image!");
    }

    PackedBundle packed({{-1, Gradient(4, 4, 9)}});
    TPngPack pack;
    pack.load(packed.bundle, ResourceKey::RawData(1));
    EXPECT_THROW(pack.get(1), std::runtime_error);
    EXPECT_EQ(pack.get(-1).size(), QSize(4, 4));  // still usable after the failed get
}

TEST(TPngPack, SecondLoadReplacesTheFirst) {
    PackedBundle first({{1, Gradient(2, 2, 1)}, {2, Gradient(2, 2, 2)}, {3, Gradient(2, 2, 3)}});
    PackedBundle second({{3, Gradient(6, 6, 4)}, {4, Gradient(2, 2, 5)}});
    TPngPack pack;
    pack.load(first.bundle, ResourceKey::RawData(1));
    // The second load drops ids 1 and 2. Id 3 now comes from the second pack at 6 x 6 instead of 2
    // x 2.
    pack.load(second.bundle, ResourceKey::RawData(1));
    EXPECT_EQ(pack.entries().size(), 2u);
    EXPECT_THROW(pack.get(1), std::runtime_error);
    EXPECT_EQ(pack.get(3).size(), QSize(6, 6));
}

TEST(TPngPack, LoadsByName) {
    PackedBundle packed({{-1, Gradient(3, 3, 1)}});
    ResourceBundle bundle;
    bundle.Set(ResourceKey::RawData("SKIN"),
               std::vector<std::uint8_t>(packed.stored.begin(), packed.stored.end()));
    TPngPack pack;
    // The resource is stored as "SKIN" and asked for as "skin", so this test requires the name
    // lookup to ignore case.
    pack.load(bundle, ResourceKey::RawData("skin"));
    EXPECT_EQ(pack.get(-1).size(), QSize(3, 3));
}

// A pack the launcher cannot trust ends the process with exit code 1; each case runs in a child.
struct BrokenPack {
    // The instantiation's name generator uses this as the test name, and PrintTo prints it.
    const char* name;
    // Takes the sealed pack bytes and returns the bytes to put into the bundle.
    std::function<std::string(std::string)> damage;
    const char* message;  // expected on stderr; empty where the launcher stops silently
};

// Lets gtest show a case by its name instead of its bytes.
void PrintTo(const BrokenPack& c, std::ostream* os) {
    *os << c.name;
}

class TPngPackDeathTest : public ::testing::TestWithParam<BrokenPack> {};

// If load returns, the child prints "loaded" and exits 0, which fails both the exit-code check and
// the stderr match. Only a load that ends the process with code 1 and the expected stderr passes.
TEST_P(TPngPackDeathTest, EndsTheProcessWithCodeOne) {
    PackedBundle packed({{-1, Gradient(8, 8, 1)}, {50, Gradient(8, 8, 2)}});
    ResourceBundle bundle;
    // The damage is applied to a copy of the sealed bytes and set in a fresh bundle. packed.bundle
    // is not used here.
    const auto damaged = GetParam().damage(packed.stored);
    bundle.Set(ResourceKey::RawData(1), std::vector<std::uint8_t>(damaged.begin(), damaged.end()));
    EXPECT_EXIT(
        {
            TPngPack pack;
            pack.load(bundle, ResourceKey::RawData(1));
            std::fprintf(stderr, "loaded\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TPngPackDeathTest,
    ::testing::Values(BrokenPack{"FlippedPayloadByte",
                                 [](std::string s) {
                                     s.at(s.size() / 2) ^= 0x10;  // a payload byte
                                     return s;
                                 },
                                 "^$"},
                      BrokenPack{"FlippedTrailerByte",
                                 [](std::string s) {
                                     // Seven bytes from the end lies inside the 20-byte SHA-1
                                     // digest that sealing appends.
                                     s[s.size() - 7] ^= 0x01;
                                     return s;
                                 },
                                 "^$"},
                      BrokenPack{"ShorterThanTrailer", [](std::string s) { return s.substr(0, 12); }, "^$"},
                      BrokenPack{"NoTableStart",
                                 [](std::string) {
                                     // A sealed payload holding one entry whose offset is not 0.
                                     std::vector<std::uint8_t> plain(12, 0);
                                     // Byte 8 is the low byte of the entry's third little-endian
                                     // word, so the entry reads 0, 0, 4.
                                     plain[8] = 4;
                                     // The pack is sealed the same way as a built one, so only the
                                     // table is at fault.
                                     const auto digest = Sha1(plain);
                                     XorWithTrailer(plain, digest);
                                     plain.insert(plain.end(), digest.begin(), digest.end());
                                     return std::string(plain.begin(), plain.end());
                                 },
                                 "Error: The image pack is damaged: no entry marks the start"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty bundle has no resource 1. load must end the child with code 1 and print nothing.
TEST(TPngPackLoadDeathTest, MissingResourceEndsTheProcessWithCodeOne) {
    EXPECT_EXIT(
        {
            TPngPack pack;
            pack.load(ResourceBundle(), ResourceKey::RawData(1));
        },
        ::testing::ExitedWithCode(1), "^$");
    // This test program carries no bundle at all.
    EXPECT_EXIT(TPngPack{1}, ::testing::ExitedWithCode(1), "^$");
}

}  // namespace
}  // namespace brightmoor::skin
