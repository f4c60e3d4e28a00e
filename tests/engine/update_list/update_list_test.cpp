/*
 * Tests ParseUpdateList, which reads an XML list into a FileSet of entries and a separate self
 * entry. A list it refuses shows one error box and returns false, leaving both outputs untouched,
 * while a bad hash or timestamp value throws UpdateListError instead; an accepted list replaces
 * what the set held before. The Parse helper seeds the set with a stray entry so each test can
 * tell these outcomes apart.
 */
#include "engine/update_list/update_list.h"

#include <gtest/gtest.h>

#include "support/message_capture.h"

namespace brightmoor::engine {
namespace {

using testing::MessageCapture;

// Lower-case digits; kHashB uses upper case, so both spellings pass through the reader.
constexpr const char* kHashA = "0123456789abcdeffedcba9876543210";
constexpr const char* kHashB = "00112233445566778899AABBCCDDEEFF";

// What one Parse call leaves behind: the return value, both outputs and every box the reader
// showed.
struct Parsed {
    bool accepted = false;
    FileSet set;
    File self;
    std::vector<testing::ShownBox> boxes;
};

Parsed Parse(const std::string& list) {
    MessageCapture recorder;
    Parsed parsed;
    // The "left over" entry survives only if the parse leaves the set alone; an accepted list
    // removes it.
    parsed.set.insert(File(false, false, "left over", kHashA, 1, 0));
    parsed.accepted = ParseUpdateList(list, parsed.set, parsed.self, recorder.Presenter());
    // The boxes are copied out before the recorder goes out of scope at the end of this function.
    parsed.boxes = recorder.Boxes();
    return parsed;
}

// Paths come in set order, which is sorted without regard to case.
std::vector<std::string> Paths(const FileSet& set) {
    std::vector<std::string> paths;
    for (const auto& entry : set)
        paths.push_back(entry.path);
    return paths;
}

TEST(ParseUpdateList, ReadsACanonicalListWithByteOrderMarkAndCrLf) {
    // A UTF-8 byte order mark, CR LF line ends, a comment and an &amp; entity, all of which the
    // reader must take in its stride.
    const std::string list = std::string("\xEF\xBB\xBF") +
                             "<?xml version=\"1.0\"?>\r\n<files>\r\n"
                             " <self path=\"Brightmoor Launcher\" size=\"123\" hash=\"" +
                             kHashB +
                             "\" />\r\n"
                             " <critical path=\"system\\game\" size=\"5000\" hash=\"" +
                             kHashA +
                             "\" timestamp=\"40091EB851EB851F\" />\r\n"
                             " <!-- options are the player's -->\r\n"
                             " <normal path=\"config\\options &amp; keys.ini\" size=\"0x10\" hash=\"" +
                             kHashB +
                             "\" once=\"once\" />\r\n"
                             " <normal path=\"Data\\Map.bin\" size=\"7\" hash=\"" +
                             kHashA +
                             "\" />\r\n"
                             "</files>";
    const auto parsed = Parse(list);
    ASSERT_TRUE(parsed.accepted);
    EXPECT_TRUE(parsed.boxes.empty());
    EXPECT_EQ(parsed.self.path, "Brightmoor Launcher");
    EXPECT_EQ(parsed.self.size, 123);
    // kHashB ends in the digits "FF", so its last digest byte is 0xFF.
    EXPECT_EQ(parsed.self.hash[15], 0xFF);
    // Sorted case-blind: "config" before "Data" before "system", though by byte value 'D' would
    // come before 'c'.
    EXPECT_EQ(Paths(parsed.set),
              (std::vector<std::string>{"config\\options & keys.ini", "Data\\Map.bin", "system\\game"}));
    // A lookup by the upper-case spelling finds the entry stored as "system\\game".
    const File& game = *parsed.set.find(File(false, false, "SYSTEM\\GAME", kHashA, 0, 0));
    EXPECT_TRUE(game.critical);
    EXPECT_FALSE(game.once);
    EXPECT_EQ(game.size, 5000);
    // TimestampValue turns the 16 hex digits of the timestamp attribute into 3.14.
    EXPECT_DOUBLE_EQ(game.TimestampValue(), 3.14);
    const File& options = *parsed.set.begin();
    EXPECT_TRUE(options.once);
    EXPECT_FALSE(options.critical);
    // The size "0x10" is read as hexadecimal, giving 16.
    EXPECT_EQ(options.size, 16);
    // An entry without a timestamp attribute holds 0.
    EXPECT_EQ(options.timestamp, 0u);
}

// The root may have any name and element names match with case, so "Critical" yields a plain
// entry; once counts by presence whatever its value; timestamp is read as hex into an unsigned
// value, top bit included; size takes a leading blank and a minus sign and saturates at INT64_MAX;
// an entry without size holds 0; a second path equal but for case is dropped; text between
// elements is skipped.
TEST(ParseUpdateList, GrammarEdges) {
    // Attributes shared by every case; the trailing blank lets a case append more attributes
    // directly.
    const std::string entry = std::string(" path=\"p\" hash=\"") + kHashA + "\" ";
    const struct {
        const char* name;
        std::string list;
        std::vector<std::string> paths;
        bool critical;  // of the entry named "p", when there is one
        bool once;
        std::int64_t size;
        std::uint64_t timestamp;
    } cases[] = {
        {"root without children", "<files/>", {}, false, false, 0, 0},
        {"capitalised Critical is not critical",
         "<f><Critical" + entry + "/></f>",
         {"p"},
         false,
         false,
         0,
         0},
        {"once with any value", "<f><normal" + entry + "once=\"no\"/></f>", {"p"}, false, true, 0, 0},
        {"timestamp attribute is fine",
         "<f><critical" + entry + "timestamp=\"ff\"/></f>",
         {"p"},
         true,
         false,
         0,
         255},
        {"top bit set",
         "<f><normal" + entry + "timestamp=\"8000000000000001\"/></f>",
         {"p"},
         false,
         false,
         0,
         0x8000000000000001ull},
        {"negative and saturating sizes",
         "<f><normal" + entry + "size=\" -3\"/></f>",
         {"p"},
         false,
         false,
         -3,
         0},
        {"size saturates",
         "<f><normal" + entry + "size=\"99999999999999999999\"/></f>",
         {"p"},
         false,
         false,
         INT64_MAX,
         0},
        {"case twin dropped",
         "<f><critical" + entry + "/><normal path=\"P\" hash=\"" + kHashA + "\"/></f>",
         {"p"},
         true,
         false,
         0,
         0},
        {"text between entries is skipped",
         "<f>stray<normal" + entry + "/>text</f>",
         {"p"},
         false,
         false,
         0,
         0},
    };
    for (const auto& c : cases) {
        const auto parsed = Parse(c.list);
        ASSERT_TRUE(parsed.accepted) << c.name;
        EXPECT_EQ(Paths(parsed.set), c.paths) << c.name;
        // None of these lists has a self element, so self keeps an empty path.
        EXPECT_TRUE(parsed.self.path.empty()) << c.name;
        if (c.paths.empty())
            continue;
        // Each list that has an entry has only "p", so the first member is the one to check.
        const File& entryRead = *parsed.set.begin();
        EXPECT_EQ(entryRead.critical, c.critical) << c.name;
        EXPECT_EQ(entryRead.once, c.once) << c.name;
        EXPECT_EQ(entryRead.size, c.size) << c.name;
        EXPECT_EQ(entryRead.timestamp, c.timestamp) << c.name;
    }
}

TEST(ParseUpdateList, SelfEntryRules) {
    // A second self element is read as an ordinary, non-critical entry in the set while the first
    // remains the self entry; that one holds size -1 for lack of a size attribute, where an
    // ordinary entry would hold 0.
    const auto withSecondSelf = Parse(std::string("<f><self path=\"L\" hash=\"") + kHashA +
                                      "\"/><self path=\"again\" hash=\"" + kHashA + "\" size=\"3\"/></f>");
    ASSERT_TRUE(withSecondSelf.accepted);
    EXPECT_EQ(withSecondSelf.self.size, -1);  // no size on the self entry
    ASSERT_EQ(Paths(withSecondSelf.set), std::vector<std::string>{"again"});
    EXPECT_FALSE(withSecondSelf.set.begin()->critical);

    // 32 digits plus 8 more: the self entry takes exactly 32 and quotes all 40 in the error, while
    // an ordinary entry reads the first 32 and accepts the list.
    const std::string forty = std::string(kHashA) + "01234567";
    try {
        Parse("<f><self path=\"L\" hash=\"" + forty + "\"/></f>");
        FAIL() << "40 digits accepted for the self entry";
    } catch (const UpdateListError& error) {
        EXPECT_EQ(error.what(), "Invalid hash: " + forty);
    }
    // A self element without a hash attribute throws as well.
    EXPECT_THROW(Parse("<f><self path=\"L\"/></f>"), UpdateListError);
    // The same 40 digits are fine on an ordinary entry.
    EXPECT_TRUE(Parse("<f><normal path=\"p\" hash=\"" + forty + "\"/></f>").accepted);
}

// A bad timestamp throws UpdateListError whose text wraps the value, prefixed with "0x", in
// quotes. Refused are a value that already starts with 0x, an empty value, a non-hex digit, a
// leading blank and 17 digits, which exceed 64 bits.
TEST(ParseUpdateList, InvalidTimeStampsRaiseTheConversionError) {
    const struct {
        const char* value;
        const char* message;
    } cases[] = {
        {"0x1f", "'0x0x1f' is not a valid integer value"},
        {"", "'0x' is not a valid integer value"},
        {"1g", "'0x1g' is not a valid integer value"},
        {" 1f", "'0x 1f' is not a valid integer value"},
        {"10000000000000000", "'0x10000000000000000' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        try {
            Parse(std::string("<f><normal path=\"p\" hash=\"") + kHashA + "\" timestamp=\"" + c.value +
                  "\"/></f>");
            ADD_FAILURE() << "accepted " << c.value;
        } catch (const UpdateListError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

// Each list here is refused with exactly one box: not well-formed or empty XML, a timestamp
// element at any depth, and a path that is empty, missing, absolute with either slash,
// drive-relative, holds a ".." segment, a control character or malformed UTF-8, on the self entry
// too. The explicit length 17 keeps the NUL and the element after it in the string, which the
// literal alone would end at the NUL.
TEST(ParseUpdateList, RefusedListsShowABoxAndLeaveTheSetAlone) {
    const std::string hash = std::string(" hash=\"") + kHashA + "\"";
    const struct {
        const char* name;
        std::string list;
        std::string text;  // empty: any text
    } cases[] = {
        {"not well-formed", "<files><normal path=\"a\"" + hash + "></files>", ""},
        {"empty document", "", "No document element found"},
        {"timestamp element deep inside",
         "<f><normal path=\"a\"" + hash + "><x><timestamp/></x></normal></f>",
         "Invalid XML (contains <timestamp />)!"},
        {"NUL hides the rest", std::string("<f/>\0<timestamp/>", 17), ""},
        {"parent segment", "<f><normal path=\"..\\..\\etc\\passwd\"" + hash + "/></f>", ""},
        {"parent segment with slash", "<f><normal path=\"data/../../x\"" + hash + "/></f>", ""},
        {"absolute", "<f><normal path=\"\\windows\\x\"" + hash + "/></f>", ""},
        {"absolute posix", "<f><normal path=\"/etc/x\"" + hash + "/></f>", ""},
        {"drive letter", "<f><normal path=\"C:x\"" + hash + "/></f>", ""},
        {"control character", "<f><normal path=\"a&#1;b\"" + hash + "/></f>", ""},
        {"empty path", "<f><normal path=\"\"" + hash + "/></f>", ""},
        {"missing path", "<f><normal" + hash + "/></f>", ""},
        {"unsafe self path", "<f><self path=\"..\\Launcher\"" + hash + "/></f>", ""},
        {"malformed UTF-8", "<f><normal path=\"a\xFF\"" + hash + "/></f>", ""},
    };
    for (const auto& c : cases) {
        const auto parsed = Parse(c.list);
        EXPECT_FALSE(parsed.accepted) << c.name;
        ASSERT_EQ(parsed.boxes.size(), 1u) << c.name;
        EXPECT_EQ(parsed.boxes[0].caption, "Error in XML file!") << c.name;
        EXPECT_EQ(parsed.boxes[0].icon, platform::MessageIcon::Error) << c.name;
        if (!c.text.empty()) {
            EXPECT_EQ(parsed.boxes[0].text, c.text) << c.name;
        }
        // The set still holds only the seeded entry and self is still empty, so a refused list
        // wrote nothing.
        EXPECT_EQ(Paths(parsed.set), std::vector<std::string>{"left over"}) << c.name;
        EXPECT_TRUE(parsed.self.path.empty()) << c.name;
    }
}

}  // namespace
}  // namespace brightmoor::engine
