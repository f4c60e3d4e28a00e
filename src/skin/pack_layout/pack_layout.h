#pragma once
// The image pack: PNG files one behind the other, then a table of 12-byte entries ending exactly at the
// end of the payload, then the payload's SHA-1 digest. Every payload byte is XORed with the digest byte
// at its position modulo 20, so the digest is both the key and the check value. All integers are
// little-endian. docs/skin.md describes the layout for operators.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace brightmoor::skin {

inline constexpr std::size_t kPackTrailerSize = 20;
inline constexpr std::size_t kPackEntrySize = 12;

struct TEntry {
    std::int32_t id = 0;
    std::uint32_t reserved = 0;  // the loader never reads it
    std::int32_t offset = 0;     // of the image's PNG signature, from the start of the payload
};

// Payload byte i ^= key[i mod 20]. Scrambling and unscrambling are the same operation.
void XorWithTrailer(std::span<std::uint8_t> payload, std::span<const std::uint8_t, kPackTrailerSize> key);

// Why `png` is not one whole PNG file from its signature through its IEND chunk, as a pack holds its
// images: a cut or damaged file (chunks that run past the end, a wrong chunk CRC, no IEND), no IHDR
// first, or bytes after the IEND chunk. Empty when it is one. Pixels are not decoded.
std::string PngFileProblem(std::span<const std::uint8_t> png);

// ---- writing ----

struct PackImage {
    std::int32_t id = 0;
    std::vector<std::uint8_t> png;
};

class PackWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The stored pack (scrambled payload + trailer) holding `images` in the given order. The first image lies
// at offset 0, which is what marks the start of the table for the reader, so no later entry can have
// offset 0. Raises PackWriteError for an empty list, a file that is not one whole PNG file (see
// PngFileProblem), or a payload too large for the 32-bit offsets.
std::vector<std::uint8_t> BuildPack(const std::vector<PackImage>& images);

// ---- reading ----

enum class PackDamage {
    None,
    ShorterThanTrailer,   // fewer than 20 bytes
    DigestMismatch,       // payload or trailer changed
    ShorterThanEntry,     // no room for even one table entry
    NoTableStart,         // the backward walk reached the start without meeting offset 0
    OffsetOutsideImages,  // an entry points into the table or outside the payload
};

// What the launcher shows when it stops for a damaged pack; empty for the kinds it stops on silently.
std::string DescribeDamage(PackDamage damage);

struct OpenedPack {
    std::vector<std::uint8_t> payload;  // plain, without the trailer
    std::vector<TEntry> entries;        // in reading order: the last entry of the table first
    std::size_t tableStart = 0;         // payload offset of the entry that had offset 0
};

struct PackReadResult {
    PackDamage damage = PackDamage::None;
    OpenedPack pack;  // meaningful only when damage is None
};

// Unscrambles, checks the digest and walks the table backwards from its end until the entry with offset
// 0. Never reads outside `stored`; every entry's offset is checked to lie in the image area.
PackReadResult OpenPack(std::span<const std::uint8_t> stored);

// The entry `get` uses for `id`: the first in reading order, i.e. the one nearest the end of the table.
const TEntry* FindEntry(const OpenedPack& pack, std::int32_t id);

// The bytes of the image of `entry`: from its offset to the next image's offset or the table start.
// Images lie one behind the other, so this is exactly the PNG file the producer put there.
std::span<const std::uint8_t> ImageBytes(const OpenedPack& pack, const TEntry& entry);

}  // namespace brightmoor::skin
