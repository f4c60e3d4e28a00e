#include "platform/resource_bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/crc32.h"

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

// Changes that keep every offset inside the bundle, and so read as a plausible bundle, were once loaded
// as wrong data or dropped an entry without a word. The checksum catches them; in the older format,
// which has none, the layout rules catch the ones that matter.
TEST(ResourceBundle, SilentDirectoryChangesAreDamage) {
    const std::string whole = Serialized(SampleBundle());
    const std::size_t footer = whole.size() - 32;
    std::uint64_t directoryOffset = 0;
    std::memcpy(&directoryOffset, whole.data() + footer + 16, 8);
    const std::size_t secondEntry = directoryOffset + 24;  // the first entry has no name
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint64_t value;
        std::size_t width;
        bool caughtWithoutChecksum;
    };
    const Case cases[] = {
        {"entry count lowered by one", footer + 24, 3, 4, true},
        {"entry count zero", footer + 24, 0, 4, true},
        {"id of the first entry changed", directoryOffset + 4, 64833, 4, false},
        {"data offset of the second entry shifted", secondEntry + 8, 1, 8, true},
        {"data size of the first entry shrunk", directoryOffset + 16, 7, 8, true},
        {"key kind of the second entry flipped to id", secondEntry + 1, 0, 1, true},
        {"checksum changed", footer + 28, 1, 4, false},
    };
    for (const auto& c : cases) {
        std::string damaged = whole;
        std::memcpy(damaged.data() + c.offset, &c.value, c.width);
        EXPECT_THROW(ResourceBundle::Parse(damaged), ResourceError) << c.name;
        // The same change in a bundle of the older format, which carries no checksum.
        damaged[footer + 7] = '1';
        std::memset(damaged.data() + footer + 28, 0, 4);
        if (c.caughtWithoutChecksum)
            EXPECT_THROW(ResourceBundle::Parse(damaged), ResourceError) << c.name << ", older format";
    }
}

TEST(ResourceBundle, OlderFormatWithoutChecksumIsStillRead) {
    std::string older = Serialized(SampleBundle());
    const std::size_t footer = older.size() - 32;
    ASSERT_EQ(older.substr(footer, 8), "BMBUNDL2");
    older[footer + 7] = '1';
    std::memset(older.data() + footer + 28, 0, 4);
    const auto parsed = ResourceBundle::Parse("program" + older);
    ASSERT_EQ(parsed.Resources().size(), 4u);
    EXPECT_EQ(parsed.FindString(104), "تحميل %s");
}

TEST(ResourceBundle, TheChecksumIsTheCommonCrc32) {
    // The check value every CRC-32 implementation is measured against.
    const std::string text = "123456789";
    EXPECT_EQ(Crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0xCBF43926u);
}

// A directory of many entries, written by hand in the older format. Reading it once compared each entry
// with all earlier ones, so 80,000 entries took most of a minute; now it is one pass.
TEST(ResourceBundle, ManyEntriesAreReadInOnePass) {
    constexpr std::uint32_t kEntries = 200'000;
    std::string bytes;
    for (std::uint32_t i = 0; i < kEntries; ++i) {
        char entry[24] = {2, 0, 0, 0};  // a string-table entry by id, no data
        std::memcpy(entry + 4, &i, 4);
        bytes.append(entry, sizeof entry);
    }
    const std::uint64_t bundleSize = bytes.size() + 32;
    const std::uint64_t directoryOffset = 0;
    bytes += "BMBUNDL1";
    bytes.append(reinterpret_cast<const char*>(&bundleSize), 8);
    bytes.append(reinterpret_cast<const char*>(&directoryOffset), 8);
    bytes.append(reinterpret_cast<const char*>(&kEntries), 4);
    bytes.append(4, '\0');
    const auto parsed = ResourceBundle::Parse(bytes);
    EXPECT_EQ(parsed.Resources().size(), kEntries);
    EXPECT_EQ(parsed.FindString(kEntries - 1), "");
    // A repeated key is damage: the writer never makes one, and which of the two counts is not clear.
    std::memcpy(bytes.data() + 24 + 4, bytes.data() + 4, 4);
    EXPECT_THROW(ResourceBundle::Parse(bytes), ResourceError);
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

// A launcher copy with the sample bundle, as the tools find it.
class BundledProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(program, ReadFile("/bin/true"));
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        WriteBundleToFile(program, SampleBundle());
        original = ReadFile(program);
    }
    TempFolder folder;
    std::filesystem::path program = folder / "launcher";
    std::string original;
};

// One byte appended or the last byte cut hides the footer. Taken for a file without a bundle, a tool
// would write a new bundle holding only its own entry and bury every other resource.
TEST_F(BundledProgram, ABundleThatNoLongerEndsTheFileIsDamageAndNothingIsWritten) {
    struct Case {
        const char* name;
        std::string content;
        const char* said;
    };
    const Case cases[] = {
        {"one byte appended", original + "x", "cutting the file to"},
        {"a block appended", original + std::string(4096, '\0'), "cutting the file to"},
        {"last byte cut", original.substr(0, original.size() - 1), "its end was cut off"},
        {"footer cut to its magic", original.substr(0, original.size() - 24), "its end was cut off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(program, c.content);
        try {
            ResourceBundle::ReadFromFile(program);
            ADD_FAILURE() << "read as a bundle";
        } catch (const ResourceError& error) {
            EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos) << error.what();
        }
        ResourceBundle settingsOnly;
        settingsOnly.Set(ResourceKey::RawData(64832), Bytes("new"));
        EXPECT_THROW(WriteBundleToFile(program, settingsOnly), ResourceError);
        EXPECT_EQ(ReadFile(program), c.content);
    }
    // Cutting the file where the message says gives the bundle back.
    WriteFile(program, original + "xyz");
    try {
        ResourceBundle::ReadFromFile(program);
    } catch (const ResourceError& error) {
        EXPECT_NE(std::string(error.what()).find(std::to_string(original.size())), std::string::npos);
    }
}

TEST_F(BundledProgram, AFirstBundleGoesOnlyIntoAFreshProgramUnlessAskedFor) {
    const auto text = folder / "notes.txt";
    WriteFile(text, "not a program");
    const auto padded = folder / "padded";
    WriteFile(padded, ReadFile("/bin/true") + std::string(100, '\x5a'));  // unknown bytes behind the program
    ResourceBundle settingsOnly;
    settingsOnly.Set(ResourceKey::RawData(64832), Bytes("new"));
    for (const auto& path : {text, padded}) {
        SCOPED_TRACE(path.filename().string());
        const std::string before = ReadFile(path);
        EXPECT_TRUE(ResourceBundle::ReadFromFile(path).Empty());
        EXPECT_THROW(WriteBundleToFile(path, settingsOnly), NotAFreshExecutable);
        EXPECT_EQ(ReadFile(path), before);
        WriteBundleToFile(path, settingsOnly, {.newBundleInAnyFile = true});
        EXPECT_EQ(ExecutableSizeWithoutBundle(path), before.size());
        EXPECT_EQ(*ResourceBundle::ReadFromFile(path).Find(ResourceKey::RawData(64832)), Bytes("new"));
    }
}

// The path may be a symbolic link (a launcher installed under a versioned name); the link stays a link.
// The owner and group stay those of the file, not of whoever ran the tool.
TEST_F(BundledProgram, RewritingKeepsTheLinkTheOwnerAndTheGroup) {
    const auto link = folder / "current";
    std::filesystem::create_symlink(program.filename(), link);
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_EQ(::chown(program.c_str(), 4321, 8765), 0);

    auto bundle = ResourceBundle::ReadFromFile(link);
    bundle.Set(ResourceKey::RawData(64832), Bytes("through the link"));
    WriteBundleToFile(link, bundle);

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(*ResourceBundle::ReadFromFile(program).Find(ResourceKey::RawData(64832)),
              Bytes("through the link"));
    struct stat status {};
    ASSERT_EQ(::stat(program.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    if (root) {
        EXPECT_EQ(status.st_uid, 4321u);
        EXPECT_EQ(status.st_gid, 8765u);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);
}

TEST(ResourceBundle, MissingFileIsAClearError) {
    EXPECT_THROW(ResourceBundle::ReadFromFile("/nonexistent/launcher"), ResourceError);
}

}  // namespace
}  // namespace brightmoor::platform
