/*
 * Declares a SHA-1 function that returns the 20-byte digest of a byte span.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace brightmoor::skin {

using Sha1Digest = std::array<std::uint8_t, 20>;

Sha1Digest Sha1(std::span<const std::uint8_t> bytes);

}  // namespace brightmoor::skin
