// Building a release from a real game folder, over and over, and checking it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <random>
#include <sstream>

#include "bzip2_support.h"
#include "engine/transfer/bz2_compress.h"
#include "engine/update_list/update_list.h"
#include "platform/resource_bundle.h"
#include "release_builder.h"
#include "release_verifier.h"
#include "settings/settings_payload.h"
#include "support/launcher_settings.h"
#include "support/message_capture.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace brightmoor::publisher {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Same scheme as the end-to-end helper with a different mix: one byte in about seven random, the
// rest cycling through 'a' to 'm'.
std::string Noise(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(generator() % 7 == 0 ? generator() : 'a' + i % 13);
    return bytes;
}

// The sample tree: nested folders, a space, a non-ASCII name, an "&", an empty file and one file above
// the launcher's 9 MiB single-download limit (large enough to be compressed in chunks).
std::map<std::string, std::string> SampleTree() {
    // Keys use "/" as on disk; ListPath turns them into the list's form.
    return {
        {"game.exe", Noise(200'000, 1)},
        {"data/maps/level 1.map", Noise(50'000, 2)},
        {"data/Größe/R&D notes.txt", "research & development\n"},
        {"data/empty.dat", ""},
        {"data/big/archive.pak", Noise(10 * 1024 * 1024, 3)},
        {"config.ini", "[game]\nlanguage=en\n"},
    };
}

void WriteTree(const fs::path& root, const std::map<std::string, std::string>& tree) {
    for (const auto& [path, bytes] : tree)
        WriteFile(root / path, bytes);
}

// Turns "data/maps/level 1.map" into "data\\maps\\level 1.map", the separator used inside
// files.xml.
std::string ListPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Parses the release's files.xml with the launcher's parser. A failure to parse is recorded
// without stopping the test, and the self entry is dropped.
engine::FileSet ReadList(const fs::path& release) {
    engine::FileSet set;
    engine::File self;
    EXPECT_TRUE(
        engine::ParseUpdateList(ReadFile(release / "files.xml"), set, self, platform::ShowMessageBox));
    return set;
}

// Searches with a probe that carries only the path, in list form. It throws rather than return
// end(), so a missing entry fails the test cleanly.
const engine::File& Find(const engine::FileSet& set, const std::string& path) {
    engine::File probe;
    probe.path = ListPath(path);
    const auto found = set.find(probe);
    if (found == set.end())
        throw std::runtime_error("not listed: " + path);
    return *found;
}

// An unchanged inode shows an object was not replaced, and an unchanged modification time shows it
// was not rewritten.
struct ObjectState {
    ino_t inode;
    std::int64_t modified;
};
ObjectState StateOf(const fs::path& object) {
    struct stat status {};
    EXPECT_EQ(::stat(object.c_str(), &status), 0) << object;
    // Seconds times 1e9 plus nanoseconds gives one comparable count.
    return {status.st_ino, status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec};
}

class ReleaseTest : public ::testing::Test {
  protected:
    // Every fixture build uses two threads and discards the notes. The glob lists decide which
    // entries are marked critical or once.
    BuildSummary Build(std::vector<std::string> critical = {}, std::vector<std::string> once = {}) {
        BuildOptions options;
        options.gameFolder = game;
        options.releaseFolder = release;
        options.criticalGlobs = std::move(critical);
        options.onceGlobs = std::move(once);
        options.threads = 2;
        std::ostringstream notes;
        return BuildRelease(options, notes);
    }

    // Captures every message box raised during a test, so tests can require that none appeared.
    testing::MessageCapture boxes;
    testing::TempFolder folder{"brightmoor-publish"};
    fs::path game = folder / "game";
    fs::path release = folder / "release";
};

TEST_F(ReleaseTest, PublishesEveryFileAsOneStreamNamedInTheList) {
    const auto tree = SampleTree();
    WriteTree(game, tree);
    // "*.exe" marks game.exe critical. The leading "/" limits "/config.ini" to the top-level file.
    const BuildSummary summary = Build({"*.exe"}, {"/config.ini"});
    EXPECT_EQ(summary.files, tree.size());
    // A fresh release compresses every file, the empty one included.
    EXPECT_EQ(summary.compressed, tree.size());

    const engine::FileSet set = ReadList(release);
    ASSERT_EQ(set.size(), tree.size());
    for (const auto& [path, bytes] : tree) {
        const engine::File& entry = Find(set, path);
        const std::string object = ReadFile(release / (path + ".bz2"));
        // The listed size is that of the compressed object, not of the original file.
        EXPECT_EQ(entry.size, static_cast<std::int64_t>(object.size())) << path;
        const auto decoded = testing::DecodeFirstStream(object);
        // Each object must be exactly one complete bzip2 stream with no trailing bytes, decoding
        // to the original. This includes the 10 MiB file that is compressed in chunks.
        EXPECT_TRUE(decoded.complete && decoded.trailing == 0 && decoded.output == bytes) << path;
        EXPECT_NE(entry.timestamp, 0u);
        EXPECT_EQ(entry.critical, path == "game.exe");
        EXPECT_EQ(entry.once, path == "config.ini");
    }
    // The second argument is the thread count, the same as the build's.
    const VerifyReport report = VerifyRelease(release, 2);
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_EQ(report.entries, tree.size());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ReleaseTest, RepublishingChangesOnlyWhatChanged) {
    WriteTree(game, SampleTree());
    Build();
    const std::string firstList = ReadFile(release / "files.xml");
    const engine::FileSet first = ReadList(release);
    std::map<std::string, ObjectState> objects;
    for (const auto& [path, bytes] : SampleTree())
        objects[path] = StateOf(release / (path + ".bz2"));

    // Unchanged: nothing recompressed, the same list.
    const BuildSummary again = Build();
    // With nothing changed, every object is reused and files.xml stays byte for byte the same,
    // stamps included.
    EXPECT_EQ(again.compressed, 0u);
    EXPECT_EQ(again.reused, objects.size());
    EXPECT_EQ(ReadFile(release / "files.xml"), firstList);
    for (const auto& [path, state] : objects) {
        // The same inode and modification time mean the objects were neither replaced nor
        // rewritten.
        EXPECT_EQ(StateOf(release / (path + ".bz2")).inode, state.inode) << path;
        EXPECT_EQ(StateOf(release / (path + ".bz2")).modified, state.modified) << path;
    }

    // One changed, one removed (the only file of its folder), one added.
    WriteFile(game / "config.ini", "[game]\nlanguage=de\n");
    // This removes the only file of data/maps, so the release's data/maps folder must disappear as
    // well.
    fs::remove_all(game / "data/maps");
    WriteFile(game / "data/new & shiny.txt", "new");
    const BuildSummary third = Build();
    // Two objects are compressed, the changed config.ini and the new file, and one is removed.
    EXPECT_EQ(third.compressed, 2u);
    EXPECT_EQ(third.removed, 1u);
    const engine::FileSet now = ReadList(release);
    double newestBefore = 0;
    for (const auto& entry : first)
        newestBefore = std::max(newestBefore, entry.TimestampValue());
    // Changed and new entries share one stamp above every stamp of the earlier list, while
    // unchanged entries keep theirs.
    EXPECT_GT(Find(now, "config.ini").TimestampValue(), newestBefore);
    EXPECT_EQ(Find(now, "data/new & shiny.txt").timestamp, Find(now, "config.ini").timestamp);
    EXPECT_FALSE(fs::exists(release / "data/maps"));
    for (const auto& [path, state] : objects) {
        if (path == "config.ini" || path.starts_with("data/maps"))
            continue;
        EXPECT_EQ(Find(now, path).timestamp, Find(first, path).timestamp) << path;
        EXPECT_EQ(StateOf(release / (path + ".bz2")).inode, state.inode) << path;
    }
    // The changed object has a new inode, so it was replaced rather than overwritten in place.
    EXPECT_NE(StateOf(release / "config.ini.bz2").inode, objects["config.ini"].inode);
    EXPECT_TRUE(VerifyRelease(release, 2).problems.empty());
    // No temporary file is left beside the objects.
    for (const auto& entry : fs::recursive_directory_iterator(release))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

TEST_F(ReleaseTest, NewStampIsAboveEveryEarlierStampEvenFromTheFuture) {
    WriteFile(game / "a", "1");
    Build();
    // An earlier list whose stamp lies far ahead of the clock.
    std::string list = ReadFile(release / "files.xml");
    // 11 is the length of `timestamp="`, so this points at the 16 hex digits of the first stamp in
    // the list, which the replace overwrites.
    const auto stamp = list.find("timestamp=\"") + 11;
    list.replace(stamp, 16, "7fe0000000000000");  // about 9e307
    WriteFile(release / "files.xml", list);
    WriteFile(game / "b", "2");
    Build();
    const engine::FileSet set = ReadList(release);
    // b's stamp must exceed a's even though a's lies far in the future. So a new stamp cannot come
    // from the clock alone.
    EXPECT_GT(Find(set, "b").TimestampValue(), Find(set, "a").TimestampValue());
}

TEST_F(ReleaseTest, RefusesNamesTheLauncherCouldNotUseAndWritesNothing) {
    const std::vector<std::vector<std::string>> trees = {
        {"Readme.txt", "README.TXT"},  // differ only in letter case
        {"a*b"},                       // the batch separator
        {"back\\slash"},               // the list's folder separator inside a name
        {"line\nbreak"},               // a control character
        {"bad\xC3(name"},              // not UTF-8
        {"x", "x.bz2/y"},              // object x.bz2 would also be a folder
    };
    // Each tree gets its own scratch folder, so one refusal cannot affect the next.
    for (const auto& names : trees) {
        testing::TempFolder scratch{"brightmoor-refuse"};
        for (const auto& name : names)
            WriteFile(scratch / "game" / name, "content");
        BuildOptions options;
        options.gameFolder = scratch / "game";
        options.releaseFolder = scratch / "release";
        std::ostringstream notes;
        try {
            BuildRelease(options, notes);
            ADD_FAILURE() << "published " << names.back();
        } catch (const PublishError& error) {
            // The error must name the last file by its first four bytes. For example, "README.TXT"
            // gives "READ" and "x.bz2/y" gives "x.bz"; shorter names such as "a*b" are used whole.
            EXPECT_NE(std::string(error.what()).find(names.back().substr(0, 4)), std::string::npos)
                << error.what();
        }
        // A refused build leaves no list behind.
        EXPECT_FALSE(fs::exists(scratch / "release" / "files.xml"));
    }
}

// A link to a file may point outside the game folder: its content is published only when asked for,
// and a refusal names every such link.
TEST_F(ReleaseTest, SymbolicLinksToFilesAreRefusedUnlessFollowingIsAskedFor) {
    WriteTree(game, {{"a.txt", "a"}});
    WriteFile(folder / "secret.txt", "outside the game folder");
    fs::create_symlink(folder / "secret.txt", game / "link.txt");
    fs::create_directories(game / "sub");
    // A second link, inside a subfolder and pointing within the game folder, is refused as well.
    // It is named with "/" between the folders.
    fs::create_symlink(game / "a.txt", game / "sub" / "inner.txt");
    BuildOptions options;
    options.gameFolder = game;
    options.releaseFolder = release;
    std::ostringstream notes;
    try {
        BuildRelease(options, notes);
        ADD_FAILURE() << "published the links";
    } catch (const PublishError& error) {
        const std::string text = error.what();
        // One error must name both links.
        EXPECT_NE(text.find("link.txt: a symbolic link to a file"), std::string::npos) << text;
        EXPECT_NE(text.find("sub/inner.txt: a symbolic link to a file"), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(release / "files.xml"));

    // With followLinks set, the target's content is published under the link's own name.
    options.followLinks = true;
    BuildRelease(options, notes);
    EXPECT_EQ(Find(ReadList(release), "link.txt").size,
              static_cast<std::int64_t>(fs::file_size(release / "link.txt.bz2")));
    EXPECT_TRUE(VerifyRelease(release, 1).problems.empty());
}

// Of the six files, five are broken below. "sound" is left intact and must not be reported.
TEST_F(ReleaseTest, VerifyNamesEveryBrokenObject) {
    WriteFile(game / "missing", "m");
    WriteFile(game / "two streams", "t");
    WriteFile(game / "truncated", Noise(100'000, 4));
    WriteFile(game / "other content", "o");
    WriteFile(game / "wrong size", "w");
    WriteFile(game / "sound", "s");
    Build();
    fs::remove(release / "missing.bz2");
    const std::string two = ReadFile(release / "two streams.bz2");
    // Two copies of a valid stream back to back, so a reader that stops after the first stream
    // would miss the extra bytes.
    const std::string joined = two + two;
    WriteFile(release / "two streams.bz2", joined);
    const std::string truncated = ReadFile(release / "truncated.bz2");
    // Dropping the last 10 bytes cuts off the end of the stream.
    WriteFile(release / "truncated.bz2", truncated.substr(0, truncated.size() - 10));
    // A valid single stream whose content differs from what the list describes.
    WriteFile(release / "other content.bz2", engine::Bz2Compress("x", 1, 9, 0, 0));
    WriteFile(release / "wrong size.bz2", ReadFile(release / "wrong size.bz2") + "");
    std::string list = ReadFile(release / "files.xml");
    // 24 is the length of `path="wrong size" size="`. Inserting "1" before the digits puts a 1 in
    // front of the real size, so 40 would become 140.
    const auto at = list.find("path=\"wrong size\" size=\"") + 24;
    list.insert(at, "1");
    WriteFile(release / "files.xml", list);

    const VerifyReport report = VerifyRelease(release, 2);
    std::string all;
    for (const auto& problem : report.problems)
        all += problem + "\n";
    // Exactly five problems, one for each broken object, each starting with its list path and ":
    // ".
    EXPECT_EQ(report.problems.size(), 5u) << all;
    for (const char* name : {"missing", "two streams", "truncated", "other content", "wrong size"})
        EXPECT_NE(all.find(std::string(name) + ": "), std::string::npos) << name << "\n" << all;
    EXPECT_EQ(all.find("sound: "), std::string::npos);
}

TEST_F(ReleaseTest, LauncherBecomesTheSelfEntryOnlyWhenStamped) {
    WriteFile(game / "game.exe", "game");
    const fs::path launcher = folder / "brightmoor-launcher";
    WriteFile(launcher, Noise(300'000, 5));
    BuildOptions options;
    options.gameFolder = game;
    options.releaseFolder = release;
    options.launcher = launcher;
    std::ostringstream notes;
    // A launcher without settings written into it is refused, and no list is written.
    EXPECT_THROW(BuildRelease(options, notes), PublishError);
    EXPECT_FALSE(fs::exists(release / "files.xml"));

    settings::SettingsTexts texts;
    texts.serverUrl = "http://127.0.0.1/";
    texts.gamePath = "game.exe";
    texts.shortcutFlag = texts.secondFlag = "1";
    // Writes the settings into the launcher file. The next build then publishes it as the self
    // entry.
    testing::WriteSettingsInto(launcher, texts);
    const BuildSummary summary = BuildRelease(options, notes);
    // The count covers both the game file and the launcher.
    EXPECT_EQ(summary.files, 2u);

    engine::FileSet set;
    engine::File self;
    ASSERT_TRUE(
        engine::ParseUpdateList(ReadFile(release / "files.xml"), set, self, platform::ShowMessageBox));
    EXPECT_EQ(self.path, "brightmoor-launcher");
    // The launcher is only the self entry, so the set holds just game.exe.
    EXPECT_EQ(set.size(), 1u);
    const auto decoded = testing::DecodeFirstStream(ReadFile(release / "brightmoor-launcher.bz2"));
    EXPECT_TRUE(decoded.complete && decoded.output == ReadFile(launcher));
    EXPECT_TRUE(VerifyRelease(release, 1).problems.empty());
}

TEST_F(ReleaseTest, CommandLine) {
    WriteTree(game, {{"a.txt", "a"}});
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* output;
    };
    // The exit code is 2 for usage errors, 1 for a failed build or verify, and 0 for success. The
    // cases run in order on one release folder: the first verify finds no files.xml, while the
    // second sees the build just before it.
    const Case cases[] = {
        {{}, 2, "usage:"},
        {{"build", game.string()}, 2, "usage:"},
        {{"build", game.string(), release.string(), "--bogus"}, 2, "unknown option"},
        {{"build", game.string(), release.string(), "--follow-links", "--threads"},
         2,
         "--threads needs a value"},
        {{"verify", release.string()}, 1, "files.xml: missing"},
        {{"build", game.string(), release.string()}, 0, "published 1 files: 1 compressed"},
        {{"verify", release.string()}, 0, "all 1 entries are sound"},
        {{"build", (folder / "nowhere").string(), release.string()}, 1, "is not a folder"},
    };
    for (const auto& testCase : cases) {
        // argv[0] is the publisher tool, followed by the case's arguments.
        std::vector<std::string> argv = {BRIGHTMOOR_PUBLISH_PATH};
        argv.insert(argv.end(), testCase.args.begin(), testCase.args.end());
        const auto result = testing::RunProcess(argv);
        EXPECT_EQ(result.exitCode, testCase.exitCode) << result.output;
        EXPECT_NE(result.output.find(testCase.output), std::string::npos) << result.output;
    }
}

}  // namespace
}  // namespace brightmoor::publisher
