#include "platform/resource_bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "support/run_process.h"
#include "support/temp_folder.h"

namespace brightmoor::platform {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

ResourceBundle SampleBundle() {
    ResourceBundle bundle;
    bundle.Set(ResourceKey::RawData(64832), Bytes("settings"));
    bundle.Set(ResourceKey::RawData("Inter"), Bytes("font bytes"));
    bundle.SetString(104, "تحميل %s");
    bundle.Set(ResourceKey::RawData(1), {});
    return bundle;
}

std::string Serialized(const ResourceBundle& bundle) {
    const auto bytes = bundle.Serialize();
    return {bytes.begin(), bytes.end()};
}

TEST(ResourceBundle, RoundTripsBehindOtherBytesAndMatchesNamesWithoutCase) {
    const auto parsed = ResourceBundle::Parse("program bytes" + Serialized(SampleBundle()));
    ASSERT_EQ(parsed.Resources().size(), 4u);
    EXPECT_EQ(*parsed.Find(ResourceKey::RawData(64832)), Bytes("settings"));
    EXPECT_EQ(*parsed.Find(ResourceKey::RawData("INTER")), Bytes("font bytes"));
    EXPECT_EQ(parsed.FindString(104), "تحميل %s");
    EXPECT_TRUE(parsed.Find(ResourceKey::RawData(1))->empty());
    // Ids and names, raw data and strings are separate keys.
    EXPECT_EQ(parsed.Find(ResourceKey::RawData(104)), nullptr);
    EXPECT_EQ(parsed.FindString(64832), std::nullopt);
    EXPECT_EQ(parsed.Find(ResourceKey::RawData("1")), nullptr);
}

TEST(ResourceBundle, BytesWithoutBundleGiveAnEmptyOne) {
    EXPECT_TRUE(ResourceBundle::Parse("").Empty());
    EXPECT_TRUE(ResourceBundle::Parse("\x7f"
                                      "ELF just a program, no bundle behind it")
                    .Empty());
}

TEST(ResourceBundle, SetReplacesTheResourceWithTheSameKey) {
    auto bundle = SampleBundle();
    bundle.Set(ResourceKey::RawData("inter"), Bytes("new font"));
    EXPECT_EQ(bundle.Resources().size(), 4u);
    EXPECT_EQ(*bundle.Find(ResourceKey::RawData("Inter")), Bytes("new font"));
    EXPECT_TRUE(bundle.Remove(ResourceKey::RawData(64832)));
    EXPECT_FALSE(bundle.Remove(ResourceKey::RawData(64832)));
}

// Every cut of a valid bundle either reads as no bundle or is refused; it never reads outside the bytes
// (the sanitizer build checks that part).
TEST(ResourceBundle, EveryTruncationIsRefusedOrEmpty) {
    const std::string whole = Serialized(SampleBundle());
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        const std::string front = whole.substr(0, whole.size() - cut);
        const std::string back = whole.substr(cut);
        try {
            EXPECT_TRUE(ResourceBundle::Parse(front).Empty()) << "cut " << cut;
        } catch (const ResourceError&) {
        }
        if (back.size() >= 32) {
            EXPECT_THROW(ResourceBundle::Parse(back), ResourceError) << "front cut " << cut;
        } else {
            EXPECT_TRUE(ResourceBundle::Parse(back).Empty()) << "front cut " << cut;
        }
    }
}

TEST(ResourceBundle, DamagedDirectoriesAreRefused) {
    const std::string whole = Serialized(SampleBundle());
    const std::size_t footer = whole.size() - 32;
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint64_t value;
        std::size_t width;
    };
    std::uint64_t directoryOffset = 0;
    std::memcpy(&directoryOffset, whole.data() + footer + 16, 8);
    const Case cases[] = {
        {"bundle larger than the file", footer + 8, whole.size() + 1, 8},
        {"bundle smaller than its footer", footer + 8, 31, 8},
        {"directory past the footer", footer + 16, footer + 1, 8},
        {"more entries than the directory holds", footer + 24, 5, 4},
        {"entry count near the maximum", footer + 24, 0xFFFFFFFF, 4},
        {"unknown resource type", directoryOffset, 7, 1},
        {"unknown key kind", directoryOffset + 1, 9, 1},
        {"data offset past the directory", directoryOffset + 8, directoryOffset, 8},
        {"data size past the directory", directoryOffset + 16, 0xFFFFFFFFFFFFFFF0ull, 8},
        {"name runs past the directory", directoryOffset + 24 + 2, 0xFFFF, 2},
    };
    for (const auto& c : cases) {
        std::string damaged = whole;
        std::memcpy(damaged.data() + c.offset, &c.value, c.width);  // little-endian host
        EXPECT_THROW(ResourceBundle::Parse(damaged), ResourceError) << c.name;
    }
}

TEST(ResourceBundle, WritingIntoAnExecutableKeepsItRunnableAndItsMode) {
    TempFolder folder;
    const auto program = folder / "copy of true";
    WriteFile(program, ReadFile("/bin/true"));
    ASSERT_EQ(::chmod(program.c_str(), 0751), 0);
    const auto originalSize = std::filesystem::file_size(program);

    WriteBundleToFile(program, SampleBundle());
    auto again = ResourceBundle::ReadFromFile(program);
    again.Set(ResourceKey::RawData(64832), Bytes("other"));
    WriteBundleToFile(program, again);

    const auto read = ResourceBundle::ReadFromFile(program);
    EXPECT_EQ(*read.Find(ResourceKey::RawData(64832)), Bytes("other"));
    EXPECT_EQ(ExecutableSizeWithoutBundle(program), originalSize);
    EXPECT_EQ(std::filesystem::file_size(program), originalSize + read.Serialize().size());
    struct stat status {};
    ASSERT_EQ(::stat(program.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0751u);
    EXPECT_EQ(testing::RunProcess({program.string()}).exitCode, 0);
    // Nothing is left behind beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST(ResourceBundle, MissingFileIsAClearError) {
    EXPECT_THROW(ResourceBundle::ReadFromFile("/nonexistent/launcher"), ResourceError);
}

}  // namespace
}  // namespace brightmoor::platform
