/*
 * Checks UTF-8 and UTF-16 conversion both ways, and that each direction refuses malformed input by
 * returning an empty result instead of text.
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace brightmoor::platform {
namespace {

TEST(Utf16, ConvertsBothWaysIncludingCharactersOutsideTheBasicPlane) {
    const std::string text =
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE";  // a, e-acute, euro sign, game controller
    const auto units = Utf8ToUtf16(text);
    ASSERT_TRUE(units);
    // The last character lies outside the basic plane, so it takes two units: a high surrogate
    // followed by a low one.
    EXPECT_EQ(*units, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83C, 0xDFAE}));
    EXPECT_EQ(Utf16ToUtf8(*units), text);
}

TEST(Utf16, RefusesMalformedInput) {
    const std::string badUtf8[] = {"\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
    for (const auto& bytes : badUtf8)
        EXPECT_FALSE(Utf8ToUtf16(bytes)) << testing::PrintToString(bytes);
    // A lone high surrogate, a low surrogate with no high before it, and a high surrogate followed
    // by an ordinary unit.
    const std::u16string badUtf16[] = {
        {char16_t(0xD800)}, {char16_t(0xDC00), u'a'}, {char16_t(0xD800), u'a'}};
    for (const auto& units : badUtf16)
        EXPECT_FALSE(Utf16ToUtf8(units));
}

}  // namespace
}  // namespace brightmoor::platform
