/*
 * Opens a stored pack. It copies and unscrambles the payload, checks the SHA-1 of the result
 * against the trailer, then walks the entry table backwards from the payload's end to the entry
 * with offset 0 and checks every offset. FindEntry and ImageBytes work on the OpenedPack of a
 * successful OpenPack.
 */
#include <algorithm>

#include "skin/pack_layout/pack_layout.h"
#include "skin/pack_layout/sha1.h"

namespace brightmoor::skin {
namespace {

std::uint32_t ReadLittleEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// The caller keeps at + 12 within the payload; OpenPack reads only at positions up to payloadSize
// - 12.
TEntry ReadEntry(const std::vector<std::uint8_t>& payload, std::size_t at) {
    return {static_cast<std::int32_t>(ReadLittleEndian32(&payload[at])), ReadLittleEndian32(&payload[at + 4]),
            static_cast<std::int32_t>(ReadLittleEndian32(&payload[at + 8]))};
}

}  // namespace

std::string DescribeDamage(PackDamage damage) {
    switch (damage) {
        case PackDamage::ShorterThanEntry:
            return "The image pack is damaged: it is too short to hold an image table.";
        case PackDamage::NoTableStart:
            return "The image pack is damaged: no entry marks the start of its image table.";
        case PackDamage::OffsetOutsideImages:
            return "The image pack is damaged: an entry points outside its images.";
        case PackDamage::None:
        case PackDamage::ShorterThanTrailer:
        case PackDamage::DigestMismatch:
            break;
    }
    return {};
}

PackReadResult OpenPack(std::span<const std::uint8_t> stored) {
    PackReadResult result;
    if (stored.size() < kPackTrailerSize) {
        result.damage = PackDamage::ShorterThanTrailer;
        return result;
    }
    const auto payloadSize = stored.size() - kPackTrailerSize;
    const auto trailer = stored.subspan(payloadSize).first<kPackTrailerSize>();
    auto& payload = result.pack.payload;
    payload.assign(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(payloadSize));
    XorWithTrailer(payload, trailer);
    const Sha1Digest digest = Sha1(payload);
    // Hashing the unscrambled bytes checks trailer and payload together, because a changed trailer
    // also unscrambles the payload wrongly.
    if (!std::equal(digest.begin(), digest.end(), trailer.begin())) {
        result.damage = PackDamage::DigestMismatch;
        return result;
    }

    // The table's start is stored nowhere: walk backwards from the end until the entry with offset 0. A
    // producer's table that lacks it would walk off the front of the payload, so the walk is bounded.
    if (payloadSize < kPackEntrySize) {
        result.damage = PackDamage::ShorterThanEntry;
        return result;
    }
    auto& entries = result.pack.entries;
    std::size_t at = payloadSize - kPackEntrySize;
    for (;;) {
        entries.push_back(ReadEntry(payload, at));
        if (entries.back().offset == 0)
            break;
        // With 1000 payload bytes the walk reads at 988, 976 and so on. It stops at the first
        // position below 12 that lacks offset 0, before the subtraction could wrap.
        if (at < kPackEntrySize) {
            result.damage = PackDamage::NoTableStart;
            return result;
        }
        at -= kPackEntrySize;
    }
    result.pack.tableStart = at;
    // The offset-0 entry is read last and `at` is its position. Every offset must lie below it, so
    // a table starting at payload byte 0 leaves no image area and fails.
    for (const auto& entry : entries) {
        if (entry.offset < 0 || static_cast<std::size_t>(entry.offset) >= at) {
            result.damage = PackDamage::OffsetOutsideImages;
            return result;
        }
    }
    return result;
}

// Points into pack.entries and stays valid while that pack lives and its entries are unchanged.
const TEntry* FindEntry(const OpenedPack& pack, std::int32_t id) {
    const auto found =
        std::find_if(pack.entries.begin(), pack.entries.end(), [id](const TEntry& e) { return e.id == id; });
    return found == pack.entries.end() ? nullptr : &*found;
}

std::span<const std::uint8_t> ImageBytes(const OpenedPack& pack, const TEntry& entry) {
    const auto begin = static_cast<std::size_t>(entry.offset);
    // The image ends at the nearest larger offset of any entry, or else at the table. With offsets
    // 0, 500 and 1200 and the table at 2000, the entry at 500 yields 700 bytes. Entries sharing
    // its offset are skipped by the strict comparison.
    std::size_t end = pack.tableStart;
    for (const auto& other : pack.entries) {
        const auto otherOffset = static_cast<std::size_t>(other.offset);
        if (otherOffset > begin && otherOffset < end)
            end = otherOffset;
    }
    return std::span<const std::uint8_t>(pack.payload).subspan(begin, end - begin);
}

}  // namespace brightmoor::skin
