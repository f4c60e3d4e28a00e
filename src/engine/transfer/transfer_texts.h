#pragma once
// The size, percentage and speed lines shown while a transfer runs. Numbers always use "." as the decimal
// mark, whatever locale the window has set for the process.

#include <cstdint>
#include <string>
#include <string_view>

namespace brightmoor::engine {

// "%.0f B/s" below 1000 B/s, "%.0f KB/s" below 1 MB/s, "%.1f MB/s" above (decimal units).
std::string SpeedText(double bytesPerSecond);

// "<received> of <total> (<percent>%)": megabytes without decimals up to 1 GB, gigabytes with one decimal
// above. The percentage is truncated, 0 when `total` is 0, and not capped at 100.
std::string TransferText(std::int64_t received, std::int64_t total);

// The list download's "<received> MB of <announced> MB", one decimal each.
std::string ListTransferText(std::int64_t received, std::int64_t announced);

// Bytes of a server reply as UTF-8 text for a message: bytes that are not UTF-8 become U+FFFD.
std::string ReplyText(std::string_view bytes);

}  // namespace brightmoor::engine
