/*
 * Converts between SettingsTexts and the payload of length-prefixed UTF-16LE strings, with the XOR
 * scramble on top for the stored form. Decoding walks a PayloadCursor through six required strings
 * and an optional seventh. Encoding writes the same fields in the same order, so both lists must
 * change together. Reading raises DamagedSettings on short or malformed data, and writing raises
 * UnstorableText for text the format cannot hold.
 */
#include "settings/settings_payload.h"

#include "platform/utf16.h"
#include "settings/scramble_table.h"

namespace brightmoor::settings {
namespace {

std::uint16_t ReadCount(PayloadCursor& cursor) {
    // position never exceeds size, so the subtraction cannot wrap; fewer than two bytes left is
    // damage.
    if (cursor.payload.size() - cursor.position < 2) {
        throw DamagedSettings("settings are damaged: a string count runs past the end of the settings");
    }
    const auto low = cursor.payload[cursor.position];
    const auto high = cursor.payload[cursor.position + 1];
    cursor.position += 2;
    // Low byte first: bytes 0x05 0x01 give 261.
    return static_cast<std::uint16_t>(low | (high << 8));
}

// field only names the text in the error message.
void AppendPrefixedString(std::vector<std::uint8_t>& out, const std::string& text, const char* field) {
    const auto units = platform::Utf8ToUtf16(text);
    if (!units)
        throw UnstorableText(std::string(field) + " is not valid UTF-8");
    // The count must fit the 16-bit prefix; exactly 65535 units is still accepted.
    if (units->size() > kMaxStringUnits) {
        throw UnstorableText(std::string(field) + " is longer than 65535 UTF-16 code units");
    }
    const auto count = static_cast<std::uint16_t>(units->size());
    // Low byte first, the order ReadCount expects.
    out.push_back(static_cast<std::uint8_t>(count & 0xFF));
    out.push_back(static_cast<std::uint8_t>(count >> 8));
    for (const char16_t unit : *units) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

}  // namespace

std::string ReadPrefixedString(PayloadCursor& cursor) {
    const std::size_t count = ReadCount(cursor);
    // Halving the bytes left, rather than doubling count, cannot overflow; an odd trailing byte is
    // ignored, e.g. 5 bytes hold 2 units, so a count of 3 is refused.
    if ((cursor.payload.size() - cursor.position) / 2 < count) {
        throw DamagedSettings("settings are damaged: a string of " + std::to_string(count) +
                              " code units runs past the end of the settings");
    }
    std::u16string units(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = cursor.position + 2 * i;
        units[i] = static_cast<char16_t>(cursor.payload[at] | (cursor.payload[at + 1] << 8));
    }
    // The cursor moves before conversion; if the UTF-16 is invalid, the throw ends this read
    // anyway.
    cursor.position += 2 * count;
    // Lone surrogates are left for Utf16ToUtf8 to refuse.
    auto text = platform::Utf16ToUtf8(units);
    if (!text)
        throw DamagedSettings("settings are damaged: a string is not valid UTF-16");
    return std::move(*text);
}

SettingsTexts DecodeSettingsPayload(std::span<const std::uint8_t> plainPayload) {
    PayloadCursor cursor{plainPayload, 0};
    SettingsTexts texts;
    // Fixed order, matching EncodeSettingsPayload.
    texts.newsUrl = ReadPrefixedString(cursor);
    texts.serverUrl = ReadPrefixedString(cursor);
    texts.shortcutName = ReadPrefixedString(cursor);
    texts.shortcutFlag = ReadPrefixedString(cursor);
    texts.secondFlag = ReadPrefixedString(cursor);
    texts.gamePath = ReadPrefixedString(cursor);
    // Bytes after the sixth string were always free to be anything; only a whole seventh string is a key.
    if (cursor.position < plainPayload.size()) {
        try {
            // E.g. a single trailing byte fails in ReadCount; that is caught, and the key stays
            // empty, so the settings still load.
            texts.publicKey = ReadPrefixedString(cursor);
        } catch (const DamagedSettings&) {
            texts.publicKey.clear();
        }
    }
    return texts;
}

std::vector<std::uint8_t> EncodeSettingsPayload(const SettingsTexts& texts) {
    std::vector<std::uint8_t> out;
    AppendPrefixedString(out, texts.newsUrl, "news URL");
    AppendPrefixedString(out, texts.serverUrl, "server URL");
    AppendPrefixedString(out, texts.shortcutName, "shortcut name");
    AppendPrefixedString(out, texts.shortcutFlag, "shortcut flag");
    AppendPrefixedString(out, texts.secondFlag, "second flag");
    AppendPrefixedString(out, texts.gamePath, "game path");
    // An empty key is left out, so such a payload holds only six strings.
    if (!texts.publicKey.empty())
        AppendPrefixedString(out, texts.publicKey, "public key");
    return out;
}

std::vector<std::uint8_t> ScrambleSettingsPayload(const SettingsTexts& texts) {
    auto payload = EncodeSettingsPayload(texts);
    // XOR by position is its own inverse, so unscrambling calls the same routine.
    ScrambleInPlace(payload);
    return payload;
}

SettingsTexts UnscrambleSettingsPayload(std::span<const std::uint8_t> storedPayload) {
    // Copied because the input is read-only and the routine works in place.
    std::vector<std::uint8_t> plain(storedPayload.begin(), storedPayload.end());
    ScrambleInPlace(plain);
    return DecodeSettingsPayload(plain);
}

bool FlagFromText(const std::string& text) {
    // "0" gives false; "", "1" and "00" all give true.
    return text != "0";
}

}  // namespace brightmoor::settings
