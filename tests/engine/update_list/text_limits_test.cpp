/*
 * Tests the two length-limited text conversions. Utf8ToText counts UTF-16 units and cuts above
 * 8191, dropping a surrogate pair the cut would split; TextToUtf8 counts bytes and keeps at most
 * 4095, cut at a character boundary. Each shows one "Warning" box through the given presenter once
 * the limit is reached, and Utf8ToText also replaces malformed bytes.
 */
#include "engine/update_list/text_limits.h"

#include <gtest/gtest.h>

#include "support/message_capture.h"

namespace brightmoor::engine {
namespace {

// Four UTF-8 bytes that count as one surrogate pair, so the cut can fall between its two units.
const std::string kGameController = "\xF0\x9F\x8E\xAE";  // two UTF-16 units

TEST(Utf8ToText, CutsAt8191UnitsWithAWarning) {
    const struct {
        const char* name;
        std::string input;
        std::size_t expectedBytes;
        bool warned;
    } cases[] = {
        {"empty", "", 0, false},
        {"8190 units", std::string(8190, 'a'), 8190, false},
        {"exactly 8191 units stays whole", std::string(8191, 'a'), 8191, true},
        {"8192 units", std::string(8192, 'a'), 8191, true},
        {"pair split by the cut is dropped", std::string(8190, 'a') + kGameController, 8190, true},
        {"pair that fits", std::string(8189, 'a') + kGameController, 8193, true},
    };
    // Reaching the limit warns even when nothing is cut, so 8191 units come back whole with a box.
    // 8190 letters plus the pair make 8192 units, so the split pair is dropped and 8190 bytes
    // remain; 8189 letters plus the pair make 8191 units and keep all 8193 bytes.
    for (const auto& c : cases) {
        testing::MessageCapture boxes;
        EXPECT_EQ(Utf8ToText(c.input, boxes.Presenter()).size(), c.expectedBytes) << c.name;
        ASSERT_EQ(boxes.Boxes().size(), c.warned ? 1u : 0u) << c.name;
        if (c.warned) {
            // The warning quotes the whole input, not the shortened text.
            EXPECT_EQ(boxes.Boxes()[0].text, "Too long: \"" + c.input + "\"");
            EXPECT_EQ(boxes.Boxes()[0].caption, "Warning");
        }
    }
}

TEST(Utf8ToText, ReplacesMalformedBytes) {
    EXPECT_EQ(Utf8ToText("a\xFF"
                         "b",
                         platform::ShowMessageBox),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(TextToUtf8, CutsAtACharacterBoundaryBelow4096Bytes) {
    const struct {
        const char* name;
        std::string input;
        std::size_t expectedBytes;
        bool warned;
    } cases[] = {
        {"4094 bytes", std::string(4094, 'a'), 4094, false},
        {"4095 bytes warns but stays", std::string(4095, 'a'), 4095, true},
        {"longer", std::string(5000, 'a'), 4095, true},
        {"character across the limit", std::string(4093, 'a') + kGameController, 4093, true},
    };
    // 4093 letters plus the four-byte character would be 4097 bytes, so the character is dropped
    // whole and 4093 remain; 4095 letters warn yet stay whole.
    for (const auto& c : cases) {
        testing::MessageCapture boxes;
        EXPECT_EQ(TextToUtf8(c.input, boxes.Presenter()).size(), c.expectedBytes) << c.name;
        EXPECT_EQ(boxes.Boxes().size(), c.warned ? 1u : 0u) << c.name;
    }
}

}  // namespace
}  // namespace brightmoor::engine
