/*
 * Checks the transfer texts shown to the user and the header parser next to them. Speed and size
 * texts choose their unit from the unrounded value, and percentages are truncated and not capped.
 * Decimal marks must stay points under a comma locale. Reply texts keep valid UTF-8 and put U+FFFD
 * in place of each byte that is not. Content-Length recognition depends on the header name's exact
 * case.
 */
#include "engine/transfer/transfer_texts.h"

#include <gtest/gtest.h>

#include <clocale>

#include "engine/http/list_transfer.h"

namespace brightmoor::engine {
namespace {

TEST(TransferTexts, SpeedTakesTheUnitByTheUnroundedValue) {
    struct Case {
        double bytesPerSecond;
        const char* text;
    };
    // 999.9 B/s prints as "1000 B/s": the unit is chosen before rounding. Megabytes get one
    // decimal, bytes and kilobytes none.
    const Case cases[] = {
        {0.0, "0 B/s"},     {999.4, "999 B/s"},       {999.9, "1000 B/s"}, {1000.0, "1 KB/s"},
        {1499.0, "1 KB/s"}, {999'999.0, "1000 KB/s"}, {1e6, "1.0 MB/s"},   {24'360'000.0, "24.4 MB/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeedText(c.bytesPerSecond), c.text) << c.bytesPerSecond;
}

TEST(TransferTexts, SizesSwitchToGigabytesAboveOneAndPercentIsTruncatedAndUncapped) {
    struct Case {
        std::int64_t received, total;
        const char* text;
    };
    // 499,999 of 1,000,000 is 49% because the percentage is truncated. Exactly 1,000,000,000 bytes
    // still prints as 1000 MB, and one byte more switches to GB. A zero total gives 0% rather than
    // dividing by zero.
    const Case cases[] = {
        {0, 0, "0 MB of 0 MB (0%)"},
        {499'999, 1'000'000, "0 MB of 1 MB (49%)"},
        {1'000'000'000, 1'000'000'000, "1000 MB of 1000 MB (100%)"},
        {1'000'000'001, 2'000'000'000, "1.0 GB of 2.0 GB (50%)"},
        {3'000'000, 2'000'000, "3 MB of 2 MB (150%)"},
        {5'000'000, 0, "5 MB of 0 MB (0%)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransferText(c.received, c.total), c.text) << c.received << " of " << c.total;
    // The list text gives megabytes with one decimal and no percentage: 1,560,000 bytes prints as
    // 1.6 MB.
    EXPECT_EQ(ListTransferText(1'560'000, 3'000'000), "1.6 MB of 3.0 MB");
}

TEST(TransferTexts, DecimalMarkIsAPointWhateverTheProcessLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // When neither locale is installed, setlocale leaves the locale unchanged, so skipping needs
    // no restore.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    const std::string speed = SpeedText(2'500'000.0);
    const std::string size = TransferText(1'500'000'000, 3'000'000'000);
    // The locale is restored before the expectations, so a failure cannot leave other tests
    // running under a comma locale.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(speed, "2.5 MB/s");
    EXPECT_EQ(size, "1.5 GB of 3.0 GB (50%)");
}

TEST(TransferTexts, ReplyTextKeepsUtf8AndReplacesOtherBytes) {
    EXPECT_EQ(ReplyText("Missing d\xC3\xA9j\xC3\xA0.bz2"), "Missing d\xC3\xA9j\xC3\xA0.bz2");
    // The embedded NUL is kept, and the lone 0xFF becomes the three bytes of U+FFFD.
    EXPECT_EQ(ReplyText(std::string("B\xFFZ\0h", 5)), std::string("B\xEF\xBF\xBDZ\0h", 7));
    // An overlong "/" and an encoded surrogate are not UTF-8: every byte of them is replaced.
    std::string fiveReplacements;
    for (int i = 0; i < 5; ++i)
        fiveReplacements += "\xEF\xBF\xBD";
    EXPECT_EQ(ReplyText("\xC0\xAF\xED\xA0\x80"), fiveReplacements);
    // A truncated three-byte sequence gets one replacement for each byte present.
    EXPECT_EQ(ReplyText("cut \xE2\x82"), "cut \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(HeaderLines, OnlyTheExactContentLengthNameAnnouncesALength) {
    struct Case {
        const char* line;
        bool recognised;
        std::int64_t length;
    };
    // A leading plus and extra spaces are accepted. An empty or non-numeric value is still
    // recognised and yields 0, an overflowing value clamps to INT64_MAX, and a longer name ending
    // in Content-Length also counts.
    const Case cases[] = {
        {"Content-Length: 1234\r\n", true, 1234},
        {"Content-Length:   +42\r\n", true, 42},
        {"Content-Length:\r\n", true, 0},
        {"Content-Length: none\r\n", true, 0},
        {"Content-Length: 99999999999999999999\r\n", true, INT64_MAX},
        {"X-Original-Content-Length: 7\r\n", true, 7},
        {"content-length: 5\r\n", false, 0},
        {"CONTENT-LENGTH: 5\r\n", false, 0},
        {"Content-Type: text/xml\r\n", false, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that a recognised line always overwrites the length.
        std::int64_t length = -1;
        EXPECT_EQ(ParseContentLength(c.line, length), c.recognised) << c.line;
        if (c.recognised) {
            EXPECT_EQ(length, c.length) << c.line;
        }
    }
}

}  // namespace
}  // namespace brightmoor::engine
