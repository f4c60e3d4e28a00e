#pragma once
// CRC-32 as PNG, zlib and gzip compute it (reflected polynomial 0xEDB88320). It catches every burst of
// damage up to 32 bits long, which is what a flipped byte or a changed field looks like.

#include <cstdint>
#include <span>

namespace brightmoor::platform {

// Continue a running CRC-32: start with 0, feed the bytes in any number of pieces.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t running = 0);

}  // namespace brightmoor::platform
