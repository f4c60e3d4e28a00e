/*
 * Limits text taken from the list and request texts, warning through `show` when a limit is
 * reached. SequenceLength classifies one UTF-8 sequence for both directions. Utf8ToText counts
 * UTF-16 units and stops before the limit would be passed. TextToUtf8 cuts by bytes at sequence
 * boundaries.
 */
#include "engine/update_list/text_limits.h"

#include <algorithm>

namespace brightmoor::engine {
namespace {

void WarnTooLong(std::string_view text, const platform::MessagePresenter& show) {
    show("Too long: \"" + std::string(text) + "\"", "Warning", platform::MessageIcon::Warning);
}

// Length of the well-formed UTF-8 sequence at `i`, or 0 when it is malformed.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    // This rejects overlong forms, values above U+10FFFF and surrogates.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

std::string Utf8ToText(std::string_view utf8, const platform::MessagePresenter& show) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t units = 0;
    bool cut = false;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = SequenceLength(utf8, i);
        // A four-byte character is a surrogate pair in UTF-16, so it counts as 2 units. A
        // malformed byte becomes U+FFFD and counts as 1.
        const std::size_t unitsOfCharacter = length == 4 ? 2 : 1;
        // With 8,190 units used, a four-byte character would make 8,192, so it is dropped whole
        // and the loop stops.
        if (units + unitsOfCharacter > kMaxTextUnits) {
            cut = true;
            break;
        }
        units += unitsOfCharacter;
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(utf8.substr(i, length));
            i += length;
        }
    }
    // The warning also appears when exactly 8,191 units fit and nothing was cut.
    if (cut || units >= kMaxTextUnits)
        WarnTooLong(utf8, show);
    return out;
}

std::string TextToUtf8(std::string_view text, const platform::MessagePresenter& show) {
    // Shorter text is returned unchanged without any UTF-8 check.
    if (text.size() < kMaxUtf8Bytes)
        return std::string(text);
    WarnTooLong(text, show);
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        // A malformed byte counts as a one-byte step and is copied as it is, not replaced.
        const std::size_t length = std::max<std::size_t>(SequenceLength(text, i), 1);
        // A three-byte character starting at byte 4,093 would end at 4,096, so the text ends at
        // 4,093.
        if (i + length > kMaxUtf8Bytes)
            break;
        i += length;
        end = i;
    }
    // Text of exactly 4,095 bytes is warned about but kept whole.
    return std::string(text.substr(0, end));
}

}  // namespace brightmoor::engine
