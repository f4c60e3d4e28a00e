/*
 * Turns transfer progress and server replies into display strings. SpeedText, TransferText and
 * ListTransferText pick a unit by size and pass the scaled number to Fixed, which writes
 * fixed-point text that does not depend on the locale. ReplyText walks the bytes one UTF-8
 * sequence at a time: it copies each well-formed sequence and replaces each bad byte with U+FFFD.
 * The functions share no state.
 */
#include "engine/transfer/transfer_texts.h"

#include <charconv>
#include <cmath>

namespace brightmoor::engine {
namespace {

// printf's %.Nf would follow LC_NUMERIC, which a GUI toolkit sets from the user's environment; to_chars
// never looks at the locale and rounds the same way.
std::string Fixed(double value, int decimals) {
    // NaN and infinities come out as "0" with the requested decimals.
    if (!std::isfinite(value))
        value = 0.0;
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string SizeText(std::int64_t bytes) {
    // The unit is chosen before rounding: 1,000,000,000 bytes gives "1000 MB", while 1,500,000,000
    // gives "1.5 GB". Zero and negative counts stay in megabytes.
    if (bytes <= 1'000'000'000)
        return Fixed(static_cast<double>(bytes) * 1e-6, 0) + " MB";
    return Fixed(static_cast<double>(bytes) * 1e-9, 1) + " GB";
}

}  // namespace

std::string SpeedText(double bytesPerSecond) {
    // 999.6 B/s stays in this branch and prints as "1000 B/s", because the branch is chosen before
    // rounding. 2,400 B/s gives "2 KB/s".
    if (bytesPerSecond < 1000.0)
        return Fixed(bytesPerSecond, 0) + " B/s";
    if (bytesPerSecond < 1'000'000.0)
        return Fixed(bytesPerSecond * 0.001, 0) + " KB/s";
    return Fixed(bytesPerSecond * 1e-6, 1) + " MB/s";
}

std::string TransferText(std::int64_t received, std::int64_t total) {
    // Integer division truncates: 1,999 of 2,000 gives 99, not 100.
    const std::int64_t percent = total == 0 ? 0 : received * 100 / total;
    return SizeText(received) + " of " + SizeText(total) + " (" + std::to_string(percent) + "%)";
}

std::string ListTransferText(std::int64_t received, std::int64_t announced) {
    return Fixed(static_cast<double>(received) * 1e-6, 1) + " MB of " +
           Fixed(static_cast<double>(announced) * 1e-6, 1) + " MB";
}

std::string ReplyText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // Continuation bytes (0x80–0xBF) and leads 0xF8–0xFF get length 0, so they are replaced at
        // once.
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        // A sequence cut short by the end of the input is invalid.
        bool valid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (valid && length > 1) {
            // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8 either.
            char32_t code = lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k)
                code = code << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            // Indexed by length. For example, C0 80 decodes to 0, which is below 0x80, so it is
            // rejected as overlong.
            static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        if (valid) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            text.append("\xEF\xBF\xBD");
            // Only the lead byte is skipped, so the bytes after it are examined again as leads.
            // For example, E2 82 'A' gives two U+FFFD and then "A".
            ++i;
        }
    }
    return text;
}

}  // namespace brightmoor::engine
