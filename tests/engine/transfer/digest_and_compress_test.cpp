#include <bzlib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/transfer/bz2_compress.h"
#include "engine/transfer/file_digest.h"
#include "engine/transfer/folder_beneath.h"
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
        ASSERT_TRUE(FileDigest(folder / c.name, digest, platform::ShowMessageBox)) << c.name;
        EXPECT_EQ(digest, testing::Md5Of(c.content)) << c.name;
    }
    Md5Digest abc{};
    FileDigest(folder / "abc", abc, platform::ShowMessageBox);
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
        EXPECT_FALSE(FileDigest(folder / c.name, digest, boxes.Presenter()));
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

// Whatever a local process puts at the staged name while a run goes on, the file it points at keeps its
// content; the target gets the new bytes.
TEST(StagedFile, ANamePlantedAtTheStagedNameIsNeverWrittenThrough) {
    struct Case {
        const char* name;
        void (*plant)(const std::filesystem::path& staged, const std::filesystem::path& victim);
    };
    const Case cases[] = {
        {"hard link",
         [](const auto& staged, const auto& victim) { std::filesystem::create_hard_link(victim, staged); }},
        {"symbolic link",
         [](const auto& staged, const auto& victim) { std::filesystem::create_symlink(victim, staged); }},
        // Cannot be removed: the file is staged under a name of its own.
        {"folder", [](const auto& staged, const auto&) { std::filesystem::create_directory(staged); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder;
        std::filesystem::create_directory(folder / "game");
        const std::filesystem::path victim = folder / "victim.txt";
        const std::filesystem::path target = folder / "game" / "a.txt";
        testing::WriteFile(victim, "victim");
        testing::WriteFile(target, "old");
        c.plant(StagedPathFor(target), victim);
        StagedFile file;
        ASSERT_TRUE(file.Open(folder / "game", "a.txt")) << std::strerror(errno);
        ASSERT_EQ(file.Write("new", 3), 3u);
        ASSERT_TRUE(file.Commit());
        EXPECT_EQ(testing::ReadFile(victim), "victim");
        EXPECT_EQ(testing::ReadFile(target), "new");
    }
}

TEST(StagedFile, AListPathThatCrossesASymbolicLinkIsRefusedAndALinkAsTargetIsReplaced) {
    testing::TempFolder folder;
    const std::filesystem::path game = folder / "game", elsewhere = folder / "elsewhere";
    std::filesystem::create_directories(game / "real" / "deeper");
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, game / "data");
    std::filesystem::create_directory_symlink(elsewhere, game / "real" / "inner");
    for (const char* listed : {"data\\a.txt", "real\\inner\\a.txt", "real/inner/a.txt", "data\\new\\a.txt"}) {
        SCOPED_TRACE(listed);
        StagedFile file;
        EXPECT_FALSE(file.Open(game, listed));
        EXPECT_TRUE(CrossesLink(errno)) << std::strerror(errno);
        // Nor are folders made through it.
        const std::string_view folderPart =
            std::string_view(listed).substr(0, std::string_view(listed).find_last_of("\\/"));
        EXPECT_FALSE(OpenFolderBeneath(game, folderPart, true).IsOpen());
    }
    EXPECT_TRUE(testing::FilesIn(elsewhere).empty());

    // The game folder itself may be a link (the user chose it); below it, real folders are made.
    std::filesystem::create_directory_symlink(game, folder / "game link");
    EXPECT_TRUE(OpenFolderBeneath(folder / "game link", "real\\deeper\\new", true).IsOpen());
    EXPECT_TRUE(std::filesystem::is_directory(game / "real" / "deeper" / "new"));

    // The target's own name being a link: the rename replaces the link, never what it points at.
    testing::WriteFile(elsewhere / "victim.txt", "victim");
    std::filesystem::create_symlink(elsewhere / "victim.txt", game / "real" / "b.txt");
    StagedFile file;
    ASSERT_TRUE(file.Open(game, "real\\b.txt"));
    ASSERT_EQ(file.Write("new", 3), 3u);
    ASSERT_TRUE(file.Commit());
    EXPECT_FALSE(std::filesystem::is_symlink(game / "real" / "b.txt"));
    EXPECT_EQ(testing::ReadFile(game / "real" / "b.txt"), "new");
    EXPECT_EQ(testing::ReadFile(elsewhere / "victim.txt"), "victim");
}

// An updater run as root by a system service in a folder that a player owns: the player still owns
// every file and folder afterwards.
TEST(StagedFile, ARunAsRootKeepsTheOwnersOfTheGameFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to other users";
    testing::TempFolder folder;
    const std::filesystem::path game = folder / "game";
    std::filesystem::create_directory(game);
    testing::WriteFile(game / "theirs.txt", "old");
    ASSERT_EQ(::chown(game.c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chown((game / "theirs.txt").c_str(), 5252, 5353), 0);

    const auto owner = [](const std::filesystem::path& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return std::pair(status.st_uid, status.st_gid);
    };
    EXPECT_TRUE(OpenFolderBeneath(game, "made\\below", true).IsOpen());
    for (const char* listed : {"theirs.txt", "new.txt", "made\\below\\new.txt"}) {
        StagedFile file;
        ASSERT_TRUE(file.Open(game, listed)) << listed;
        ASSERT_TRUE(file.Commit()) << listed;
    }
    EXPECT_EQ(owner(game / "theirs.txt"), std::pair(5252u, 5353u));
    EXPECT_EQ(owner(game / "new.txt"), std::pair(4242u, 4343u));
    EXPECT_EQ(owner(game / "made"), std::pair(4242u, 4343u));
    EXPECT_EQ(owner(game / "made" / "below" / "new.txt"), std::pair(4242u, 4343u));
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
