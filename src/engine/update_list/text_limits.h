#pragma once
// The bounded text conversions of the update list and of request texts. Paths longer than the limits are
// cut (with a warning box) rather than refused, so that one odd entry does not stop a whole update.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/message_box.h"

namespace brightmoor::engine {

inline constexpr std::size_t kMaxTextUnits = 8191;  // UTF-16 code units
inline constexpr std::size_t kMaxUtf8Bytes = 4095;

// Text of at most 8,191 UTF-16 units (held as UTF-8). At 8,191 units or more the "Too long" warning is
// shown and the text cut there; a surrogate pair the cut would split is dropped whole. Malformed
// sequences become U+FFFD. The warning goes to `show`, which the caller points at where its boxes go.
std::string Utf8ToText(std::string_view utf8, const platform::MessagePresenter& show);

// UTF-8 of at most 4,095 bytes. At 4,095 bytes or more the "Too long" warning is shown and the text cut
// at the last character boundary that fits.
std::string TextToUtf8(std::string_view text, const platform::MessagePresenter& show);

}  // namespace brightmoor::engine
