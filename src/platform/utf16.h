#pragma once
// Conversions between UTF-8 (what we keep in memory and on disk) and UTF-16 (what some stored formats
// count in). Both refuse malformed input instead of guessing: an unpaired surrogate or a bad UTF-8
// sequence gives no value.

#include <optional>
#include <string>
#include <string_view>

namespace brightmoor::platform {

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);
std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16);

}  // namespace brightmoor::platform
