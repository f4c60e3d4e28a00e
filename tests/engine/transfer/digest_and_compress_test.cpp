#include <bzlib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/transfer/bz2_compress.h"
#include "engine/transfer/file_digest.h"
#include "engine/transfer/staged_file.h"
#include "support/message_capture.h"
#include "support/streams.h"
#include "support/temp_folder.h"

namespace brightmoor::engine {
namespace {

TEST(FileDigest, ReadsTheWholeFileBlockByBlock) {
    testing::TempFolder folder;
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"empty", ""},
        {"abc", "abc"},
        {"one block", testing::NoiseBytes(65536, 1)},
        {"block and a byte", testing::NoiseBytes(65537, 2)},
    };
    for (const Case& c : cases) {
        testing::WriteFile(folder / c.name, c.content);
        Md5Digest digest{};
        ASSERT_TRUE(FileDigest(folder / c.name, digest)) << c.name;
        EXPECT_EQ(digest, testing::Md5Of(c.content)) << c.name;
    }
    Md5Digest abc{};
    FileDigest(folder / "abc", abc);
    EXPECT_EQ(DigestToHex(abc), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(FileDigest, AFileThatCannotBeReadIsReportedAndLeavesTheDigestAlone) {
    testing::TempFolder folder;
    std::filesystem::create_directories(folder / "maps");
    struct Case {
        const char* name;
        const char* caption;  // the system error
    };
    // A folder where a file is listed opens for reading but is no current file.
    for (const Case& c : {Case{"absent.pak", "2"}, Case{"maps", "21"}}) {
        SCOPED_TRACE(c.name);
        testing::MessageCapture boxes;
        Md5Digest digest{};
        digest.fill(0xAB);
        EXPECT_FALSE(FileDigest(folder / c.name, digest));
        EXPECT_EQ(digest[0], 0xAB);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, (folder / c.name).string());
        EXPECT_EQ(boxes.Boxes()[0].caption, c.caption);
    }
}

TEST(StagedFile, StagedNamesCannotComeFromAListAndStaleOnesAreSweptAway) {
    testing::TempFolder folder;
    // Whatever a list names, its "\" become folders, so a name holding one is never a list's file.
    const std::string longName(250, 'n');
    for (const std::string& listed :
         {std::string("a.txt"), std::string("data\\a.txt"), std::string(".a.txt\\staged"), longName}) {
        const std::filesystem::path target = LocalPath(folder.Path(), listed);
        const std::filesystem::path staged = StagedPathFor(target);
        EXPECT_EQ(staged.parent_path(), target.parent_path()) << listed;
        EXPECT_NE(staged.filename().string().find('\\'), std::string::npos) << listed;
        EXPECT_LE(staged.filename().string().size(), 255u) << listed;
        EXPECT_TRUE(IsStagedFileName(staged.filename().string())) << listed;
        EXPECT_FALSE(IsStagedFileName(target.filename().string())) << listed;
    }

    testing::WriteFile(folder / "keep.txt", "kept");
    testing::WriteFile(StagedPathFor(folder / "left.bin"), "half");
    testing::WriteFile(StagedPathFor(folder / "keep.txt"), "half");
    EXPECT_EQ(RemoveStaleStagedFiles(folder.Path()), 2u);
    EXPECT_EQ(testing::FilesIn(folder.Path()), (std::vector<std::string>{"keep.txt"}));
}

TEST(StagedFile, TheTargetChangesOnlyAtCommit) {
    testing::TempFolder folder;
    const std::filesystem::path target = folder / "a.txt";
    testing::WriteFile(target, "old");
    StagedFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_EQ(file.Write("new", 3), 3u);
    EXPECT_EQ(testing::ReadFile(target), "old");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(testing::ReadFile(target), "new");

    ASSERT_TRUE(file.Open(target));
    ASSERT_EQ(file.Write("newer", 5), 5u);
    file.Discard();
    EXPECT_EQ(testing::ReadFile(target), "new");
    EXPECT_EQ(testing::FilesIn(folder.Path()), (std::vector<std::string>{"a.txt"}));
}

TEST(Bz2Compress, RoundTripsEvenIncompressibleInput) {
    for (const std::string& input :
         {std::string(), std::string("data\\a.txt.bz2*data\\b.txt.bz2"), testing::NoiseBytes(300'000, 3)}) {
        const std::string compressed = Bz2Compress(input.data(), input.size(), 9, 0, 0);
        ASSERT_EQ(compressed.substr(0, 3), "BZh");
        std::string restored(input.size() + 1, '\0');
        auto restoredSize = static_cast<unsigned int>(restored.size());
        ASSERT_EQ(
            BZ2_bzBuffToBuffDecompress(restored.data(), &restoredSize, const_cast<char*>(compressed.data()),
                                       static_cast<unsigned int>(compressed.size()), 0, 0),
            BZ_OK);
        restored.resize(restoredSize);
        EXPECT_EQ(restored, input);
    }
}

}  // namespace
}  // namespace brightmoor::engine
