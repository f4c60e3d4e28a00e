#pragma once
// The 32-byte footer that ends every resource bundle; shared by the bundle's parser and the code that
// finds bundles in files. Layout in docs/resource-bundle.md.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brightmoor::platform::bundle {

inline constexpr std::size_t kFooterSize = 32;
inline constexpr std::size_t kMagicSize = 8;
// "BMBUNDL" and a version digit. Version 1 had no directory checksum; it is still read.
inline constexpr std::string_view kMagicStem = "BMBUNDL";
inline constexpr char kVersionWithoutChecksum = '1';
inline constexpr char kCurrentVersion = '2';

struct Footer {
    char version = kCurrentVersion;
    std::uint64_t bundleSize = 0;
    std::uint64_t directoryOffset = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t directoryChecksum = 0;  // reserved and 0 in version 1
};

// True when `bytes` starts with the magic of a version this program reads.
bool StartsWithMagic(std::string_view bytes);

// The footer in the last 32 bytes of `bytes`, or nothing when they do not start with the magic.
std::optional<Footer> ReadFooter(std::string_view bytes);

}  // namespace brightmoor::platform::bundle
