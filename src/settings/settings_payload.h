#pragma once
// The plain settings payload: six strings back to back, each a 16-bit little-endian count of UTF-16
// code units followed by that many UTF-16LE units, and optionally a seventh of the same form, the
// publisher's public key. A launcher that knows only six strings ignores the bytes after the sixth.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace brightmoor::settings {

inline constexpr std::int32_t kSettingsResourceId = 64832;
inline constexpr std::size_t kMaxStringUnits = 0xFFFF;

// The six texts of the payload, as UTF-8.
struct SettingsTexts {
    std::string newsUrl;
    std::string serverUrl;
    std::string shortcutName;
    std::string shortcutFlag;
    std::string secondFlag;  // stored for the tool's sake; the launcher reads past it
    std::string gamePath;
    // The publisher's Ed25519 public key in base64; empty: lists are taken unsigned. Written only when
    // set, so a payload without a key stays byte for byte what it always was. (Its initializer lets the
    // six-text brace lists of earlier callers stand.)
    std::string publicKey = {};
};

// A payload whose counts run past its end, or whose text is not valid UTF-16.
class DamagedSettings : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A text that the payload cannot hold (more than 65535 UTF-16 units, or not valid UTF-8).
class UnstorableText : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// A read position in a plain payload that never moves past its end.
struct PayloadCursor {
    std::span<const std::uint8_t> payload;
    std::size_t position = 0;
};

// Reads one length-prefixed string at the cursor and moves the cursor past it.
std::string ReadPrefixedString(PayloadCursor& cursor);

SettingsTexts DecodeSettingsPayload(std::span<const std::uint8_t> plainPayload);
std::vector<std::uint8_t> EncodeSettingsPayload(const SettingsTexts& texts);

// The scrambled form as stored in the resource, and back.
std::vector<std::uint8_t> ScrambleSettingsPayload(const SettingsTexts& texts);
SettingsTexts UnscrambleSettingsPayload(std::span<const std::uint8_t> storedPayload);

// The flag text means false only when it is exactly "0".
bool FlagFromText(const std::string& text);

}  // namespace brightmoor::settings
