#include "settings/settings_payload.h"

#include <gtest/gtest.h>

#include "settings/scramble_table.h"

namespace brightmoor::settings {
namespace {

SettingsTexts SampleTexts() {
    return {"https://news.example/ä", "http://127.0.0.1:8080/game/", "Brightmoor \xF0\x9F\x8E\xAE", "0", "1",
            "system\\game.exe"};
}

TEST(SettingsPayload, RoundTripsThroughTheScrambledForm) {
    const auto texts = SampleTexts();
    const auto back = UnscrambleSettingsPayload(ScrambleSettingsPayload(texts));
    EXPECT_EQ(back.newsUrl, texts.newsUrl);
    EXPECT_EQ(back.serverUrl, texts.serverUrl);
    EXPECT_EQ(back.shortcutName, texts.shortcutName);
    EXPECT_EQ(back.shortcutFlag, texts.shortcutFlag);
    EXPECT_EQ(back.secondFlag, texts.secondFlag);
    EXPECT_EQ(back.gamePath, texts.gamePath);
}

TEST(SettingsPayload, CountsUtf16CodeUnitsLittleEndian) {
    SettingsTexts texts;
    texts.newsUrl = "\xF0\x9F\x8E\xAE";  // one character outside the basic plane: two code units
    const auto plain = EncodeSettingsPayload(texts);
    ASSERT_GE(plain.size(), 6u);
    EXPECT_EQ(plain[0], 2);
    EXPECT_EQ(plain[1], 0);
    EXPECT_EQ((std::vector<std::uint8_t>(plain.begin() + 2, plain.begin() + 6)),
              (std::vector<std::uint8_t>{0x3C, 0xD8, 0xAE, 0xDF}));
    EXPECT_EQ(plain.size(), 6u + 5 * 2);  // five empty strings follow
}

TEST(SettingsPayload, BytesAfterTheSixthStringAreIgnored) {
    auto plain = EncodeSettingsPayload(SampleTexts());
    plain.insert(plain.end(), {0xFF, 0xFF, 0x01});
    EXPECT_EQ(DecodeSettingsPayload(plain).gamePath, "system\\game.exe");
}

TEST(SettingsPayload, EveryCutOfThePayloadIsReportedAsDamage) {
    const auto plain = EncodeSettingsPayload(SampleTexts());
    for (std::size_t size = 0; size < plain.size(); ++size) {
        const std::span<const std::uint8_t> cut(plain.data(), size);
        EXPECT_THROW(DecodeSettingsPayload(cut), DamagedSettings) << "payload cut to " << size << " bytes";
    }
}

TEST(SettingsPayload, AnUnpairedSurrogateIsDamage) {
    const std::vector<std::uint8_t> plain = {1, 0, 0x00, 0xD8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_THROW(DecodeSettingsPayload(plain), DamagedSettings);
}

TEST(SettingsPayload, TextsLongerThanACountCanHoldAreRefused) {
    SettingsTexts texts;
    texts.gamePath = std::string(kMaxStringUnits, 'a');
    EXPECT_EQ(DecodeSettingsPayload(EncodeSettingsPayload(texts)).gamePath.size(), kMaxStringUnits);
    texts.gamePath += 'a';
    EXPECT_THROW(EncodeSettingsPayload(texts), UnstorableText);
    texts.gamePath = "\xFF";
    EXPECT_THROW(EncodeSettingsPayload(texts), UnstorableText);
}

TEST(SettingsPayload, ShortcutFlagIsFalseOnlyForExactlyZero) {
    const struct {
        const char* text;
        bool flag;
    } cases[] = {{"0", false}, {"00", true}, {" 0", true}, {"1", true}, {"false", true}, {"", true}};
    for (const auto& c : cases)
        EXPECT_EQ(FlagFromText(c.text), c.flag) << '"' << c.text << '"';
}

TEST(ScrambleTable, IsAppliedByPositionModulo512AndUndoesItself) {
    std::vector<std::uint8_t> bytes(1030, 0x5A);
    ScrambleInPlace(bytes);
    for (std::size_t i = 0; i + 512 < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], bytes[i + 512]) << i;
    EXPECT_EQ(bytes[3], 0x5A ^ ScrambleTable()[3]);
    ScrambleInPlace(bytes);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(1030, 0x5A));
}

}  // namespace
}  // namespace brightmoor::settings
