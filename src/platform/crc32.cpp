/*
 * Computes CRC-32 from a 256-entry table built at compile time, so each input byte costs one
 * lookup, one shift and one XOR.
 */
#include "platform/crc32.h"

#include <array>

namespace brightmoor::platform {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t running) {
    // The inversion on entry undoes the inversion on exit, so Crc32(b, Crc32(a)) equals the CRC of
    // a followed by b.
    std::uint32_t c = running ^ 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes)
        c = kTable[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

}  // namespace brightmoor::platform
