#pragma once
// The settings payload is stored XOR-ed with a fixed 512-byte table, by position. Applying it twice gives
// the original bytes, so one routine both scrambles and descrambles. It hides the settings from a casual
// look into the file; it is not encryption.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace brightmoor::settings {

inline constexpr std::size_t kScrambleTableSize = 512;

const std::array<std::uint8_t, kScrambleTableSize>& ScrambleTable();
void ScrambleInPlace(std::span<std::uint8_t> bytes);

}  // namespace brightmoor::settings
