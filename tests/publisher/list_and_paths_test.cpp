// The list the publisher writes must read back through the launcher's own parser with every field as
// written, and the names it refuses are exactly the ones the launcher could not use.

#include <gtest/gtest.h>

#include <bit>

#include "engine/update_list/update_list.h"
#include "list_writer.h"
#include "publish_paths.h"
#include "support/message_capture.h"

namespace brightmoor::publisher {
namespace {

// Every entry gets the same hash, written in mixed letter case. A stamp of 0 stays 0; any other
// double is passed as its IEEE-754 bit pattern, so 1.0 becomes 0x3ff0000000000000.
engine::File Entry(bool critical, bool once, std::string path, std::int64_t size, double stamp) {
    return engine::File(critical, once, std::move(path), "0123456789abcdef0123456789ABCDEF", size,
                        stamp == 0 ? 0 : std::bit_cast<std::uint64_t>(stamp));
}

// The expected text shows that the writer lowercases the hash and escapes "&" as "&amp;". It
// leaves out timestamp and once when they are zero or false, and the element name follows the
// critical flag.
TEST(ListWriterTest, CanonicalEntryText) {
    EXPECT_EQ(CanonicalEntryText(Entry(false, false, "data\\R&D.pak", 12, 0)),
              "<normal path=\"data\\R&amp;D.pak\" size=\"12\" hash=\"0123456789abcdef0123456789abcdef\" />");
    EXPECT_EQ(CanonicalEntryText(Entry(true, true, "a", 0, 1.0)),
              "<critical path=\"a\" size=\"0\" hash=\"0123456789abcdef0123456789abcdef\" "
              "timestamp=\"3ff0000000000000\" once=\"once\" />");
}

TEST(ListWriterTest, ListReadsBackThroughTheLaunchersParser) {
    testing::MessageCapture boxes;
    const std::vector<engine::File> written = {
        Entry(false, false, "bin\\game data\\R&D.pak", 9'437'185, 1.7e9),
        Entry(true, false, "Größe.txt", 1, 1.7e9 + 1),
        Entry(false, true, "empty", 14, 0),
        Entry(true, true, "x&y&z", 3, 2.5),
    };
    // The launcher's own entry is passed separately from the set and must come back in readSelf,
    // not in the set.
    engine::File self = Entry(false, false, "brightmoor-launcher", 1234, 0);
    const std::string text = UpdateListText(self, written);

    engine::FileSet set;
    engine::File readSelf;
    // Any message box the parser raises is captured by boxes, and none may appear.
    ASSERT_TRUE(engine::ParseUpdateList(text, set, readSelf, platform::ShowMessageBox));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(readSelf.path, self.path);
    EXPECT_EQ(readSelf.size, self.size);
    EXPECT_EQ(readSelf.hash, self.hash);
    // All four entries must survive. They include the non-ASCII name, the names with "&" and a
    // size of 9,437,185, one byte above 9 MiB.
    ASSERT_EQ(set.size(), written.size());
    for (const auto& entry : written) {
        // The written entry itself serves as the lookup key in the parsed set.
        const auto found = set.find(entry);
        ASSERT_NE(found, set.end()) << entry.path;
        EXPECT_EQ(found->path, entry.path);
        EXPECT_EQ(found->critical, entry.critical) << entry.path;
        EXPECT_EQ(found->once, entry.once) << entry.path;
        EXPECT_EQ(found->size, entry.size) << entry.path;
        EXPECT_EQ(found->hash, entry.hash) << entry.path;
        EXPECT_EQ(found->timestamp, entry.timestamp) << entry.path;
    }
}

// Accepted are spaces, non-ASCII, "&", ">" and "'". Refused are parent and absolute parts, drive
// letters, control characters, invalid UTF-8, "*", '"', "<", and empty or "." folder parts. Length
// is refused from 4,095 bytes up, while 4,094 passes.
TEST(PublishPathTest, RefusesWhatTheLauncherCannotUse) {
    struct Case {
        std::string path;
        bool publishable;
    };
    const Case cases[] = {
        {"game.exe", true},
        {"data\\sub dir\\Größe & more.txt", true},
        {"a>b'c", true},
        {"..\\x", false},
        {"a\\..\\x", false},
        {"\\abs", false},
        {"C:x", false},
        {"tab\there", false},
        {"del\x7F", false},
        {"bad\xC3(", false},
        {"star*name", false},
        {"quote\"name", false},
        {"less<name", false},
        {"a\\\\b", false},
        {"a\\.\\b", false},
        {std::string(4094, 'n'), true},
        {std::string(4095, 'n'), false},
    };
    for (const auto& testCase : cases) {
        // PublishPathProblem returns a value only when it refuses the name. The failure message
        // shows at most 40 bytes, so the long cases stay readable.
        EXPECT_EQ(!PublishPathProblem(testCase.path).has_value(), testCase.publishable)
            << testCase.path.substr(0, 40);
    }
}

// Patterns may use "/" or "\\". A pattern without a folder part matches at any depth, and a
// leading "/" ties it to the top folder. "*" and "?" stay within one folder, while "**" spans any
// number of folders, zero included.
TEST(GlobTest, MatchesListPaths) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"*.dll", "bin\\core.dll", true},        {"*.dll", "core.dll.bak", false},
        {"bin/*.dll", "bin\\core.dll", true},    {"bin/*.dll", "bin\\x\\core.dll", false},
        {"bin/**/*.dll", "bin\\core.dll", true}, {"bin/**/*.dll", "bin\\x\\y\\core.dll", true},
        {"bin\\?.exe", "bin\\a.exe", true},      {"bin/?.exe", "bin\\ab.exe", false},
        {"config.ini", "config.ini", true},      {"config.ini", "user\\config.ini", true},
        {"/config.ini", "config.ini", true},     {"/config.ini", "user\\config.ini", false},
        {"Data/**", "Data\\a\\b", true},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(GlobMatches(testCase.pattern, testCase.path), testCase.matches)
            << testCase.pattern << " vs " << testCase.path;
}

}  // namespace
}  // namespace brightmoor::publisher
