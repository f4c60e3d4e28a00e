/*
 * Checks how a File entry of an update list reads its MD5 text, what a default-built File holds,
 * how paths compare without regard to letter case, and how a FileSet ordered by that comparison
 * treats two paths that differ only in case. The File constructor reads the first 32 characters of
 * the hash text and ignores the rest, while ParseHash, used for the self entry, takes exactly 32
 * digits.
 */
#include "engine/update_list/file_entry.h"

#include <gtest/gtest.h>

namespace brightmoor::engine {
namespace {

// The digest every accepted hash text in this file must yield; both letter cases of the same
// digits map to it.
const Md5Digest kDigest = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                           0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};

TEST(FileEntry, ReadsTheDigestFromTheFirst32Characters) {
    // Upper and lower case digits give the same bytes, and nothing after the 32nd character is
    // looked at.
    const char* accepted[] = {"0123456789abcdeffedcba9876543210", "0123456789ABCDEFFEDCBA9876543210",
                              "0123456789abcdeffedcba9876543210trailing ignored"};
    for (const char* text : accepted)
        EXPECT_EQ(File(false, false, "a", text, 1, 0).hash, kDigest) << text;
    // Refused are empty text, 31 digits, a non-hex 32nd character and a blank in place of the
    // first digit; the message quotes the whole text as given.
    const char* refused[] = {"", "0123456789abcdeffedcba987654321", "0123456789abcdeffedcba987654321g",
                             " 123456789abcdeffedcba9876543210"};
    for (const char* text : refused) {
        try {
            File(false, false, "a", text, 1, 0);
            ADD_FAILURE() << "accepted " << text;
        } catch (const UpdateListError& error) {
            EXPECT_EQ(error.what(), "Invalid hash: " + std::string(text));
        }
    }
}

TEST(FileEntry, SelfHashMustBeExactly32Digits) {
    File self;
    // Mixed case is read here too, but 39 digits are refused, where an ordinary entry would ignore
    // the tail past 32.
    ParseHash(self, "0123456789ABCDEFfedcba9876543210");
    EXPECT_EQ(self.hash, kDigest);
    EXPECT_THROW(ParseHash(self, "0123456789abcdeffedcba98765432100123456"), UpdateListError);
    EXPECT_THROW(ParseHash(self, ""), UpdateListError);
}

TEST(FileEntry, DefaultEntryIsTheEndMarker) {
    // A default-built File is what IsEndMarker recognises: not critical, not once, an all-zero
    // digest and a timestamp value of 0.0.
    const File marker;
    EXPECT_TRUE(marker.IsEndMarker());
    EXPECT_FALSE(marker.critical || marker.once);
    EXPECT_EQ(marker.hash, Md5Digest{});
    EXPECT_EQ(marker.TimestampValue(), 0.0);
}

TEST(FileLessByPath, IgnoresLetterCaseIncludingBeyondAscii) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"Data\\Map.bin", "data\\map.BIN", 0},
        {"Ärger.txt", "ärger.TXT", 0},
        {"ΣΟΦΙΑ", "σοφια", 0},
        {"", "a", -1},
        {"a", "B", -1},
        {"data\\a", "data", 1},
    };
    // Each pair is checked in both orders, so equal pairs must give 0 both ways and "" against "a"
    // gives -1 then 1; a path sorts before any longer path it is a prefix of, so "data" precedes
    // "data\\a".
    for (const auto& c : cases) {
        EXPECT_EQ(ComparePathsIgnoringCase(c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(ComparePathsIgnoringCase(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(FileSet, KeepsTheFirstOfTwoPathsThatDifferOnlyInCase) {
    FileSet set;
    // The second insert has an equal key under the case-blind order, so the set keeps the first
    // entry whole: its spelling "Game.exe" and its critical flag.
    set.insert(File(true, false, "Game.exe", "0123456789abcdeffedcba9876543210", 5, 0));
    set.insert(File(false, false, "GAME.EXE", "0123456789abcdeffedcba9876543210", 9, 0));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set.begin()->path, "Game.exe");
    EXPECT_TRUE(set.begin()->critical);
}

}  // namespace
}  // namespace brightmoor::engine
