/*
 * Finds where an ELF file's own contents end by reading its header, then every program and section
 * header, and taking the furthest byte any of them reaches. Each read and each range is checked
 * against the file size, and any table, entry or range that does not fit gives nothing rather than
 * a partial answer.
 */
#include "platform/elf_extent.h"

#include <algorithm>
#include <array>
#include <vector>

namespace brightmoor::platform {
namespace {

constexpr std::uint32_t kSectionWithoutFileBytes = 8;  // SHT_NOBITS (.bss)
// Tables larger than this are not what a linker writes; refusing them keeps a crafted header from
// making us read gigabytes.
constexpr std::uint64_t kMaxTableEntries = 65535;

// Builds an unsigned little-endian value of `width` bytes, lowest byte first; for example, bytes
// 0x34 0x12 with width 2 give 0x1234.
std::uint64_t Little(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= std::uint64_t{bytes[i]} << (8 * i);
    return value;
}

// Clears any earlier failure or end-of-file state first, so a short read before does not spoil
// this one; true only when all `size` bytes arrive.
bool ReadAt(std::istream& file, std::uint64_t offset, std::uint8_t* out, std::uint64_t size) {
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
    return static_cast<std::uint64_t>(file.gcount()) == size;
}

// End of a table of `count` entries of `entrySize` bytes at `offset`, if it lies inside the file.
std::optional<std::uint64_t> TableEnd(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize,
                                      std::uint64_t fileSize) {
    // Both factors are capped at 65535 (the entry size comes from a 2-byte field), so the product
    // cannot overflow; comparing it with fileSize - offset, once offset <= fileSize is known,
    // avoids the overflow that offset + product could bring.
    if (count > kMaxTableEntries || offset > fileSize || count * entrySize > fileSize - offset)
        return std::nullopt;
    return offset + count * entrySize;
}

}  // namespace

std::optional<std::uint64_t> ElfExtent(std::istream& file, std::uint64_t fileSize) {
    std::array<std::uint8_t, 64> header{};
    // A 32-bit header is 52 bytes and a 64-bit one 64, so reading min(64, fileSize) lets a small
    // 32-bit file through.
    if (fileSize < 52 || !ReadAt(file, 0, header.data(), std::min<std::uint64_t>(64, fileSize)))
        return std::nullopt;
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F' || header[5] != 1)
        return std::nullopt;
    const bool wide = header[4] == 2;
    if (!wide && header[4] != 1)
        return std::nullopt;
    const std::size_t word = wide ? 8 : 4;
    const std::uint64_t headerSize = wide ? 64 : 52;
    if (fileSize < headerSize)
        return std::nullopt;
    // Field positions of the 32- and 64-bit headers (e_phoff, e_shoff, e_phentsize, e_phnum, ...).
    const std::size_t at = 24 + word;  // e_phoff
    const std::uint64_t programHeaders = Little(&header[at], word);
    const std::uint64_t sectionHeaders = Little(&header[at + word], word);
    // With word 8 (64-bit), e_phoff sits at 32, e_shoff at 40 and the four 2-byte sizes and counts
    // start at 54; with word 4 they sit at 28, 32 and 42.
    const std::size_t sizes = at + 2 * word + 4 + 2;  // after e_flags and e_ehsize
    const std::uint64_t programEntrySize = Little(&header[sizes], 2);
    const std::uint64_t programCount = Little(&header[sizes + 2], 2);
    const std::uint64_t sectionEntrySize = Little(&header[sizes + 4], 2);
    const std::uint64_t sectionCount = Little(&header[sizes + 6], 2);

    const auto programEnd = TableEnd(programHeaders, programCount, programEntrySize, fileSize);
    const auto sectionEnd = TableEnd(sectionHeaders, sectionCount, sectionEntrySize, fileSize);
    if (!programEnd || !sectionEnd)
        return std::nullopt;
    std::uint64_t extent = std::max({headerSize, *programEnd, *sectionEnd});

    // p_offset and p_filesz; sh_type, sh_offset and sh_size.
    const std::size_t segmentOffsetAt = wide ? 8 : 4;
    const std::size_t segmentSizeAt = wide ? 32 : 16;
    const std::size_t sectionOffsetAt = wide ? 24 : 16;
    const std::size_t sectionSizeAt = wide ? 32 : 20;
    std::vector<std::uint8_t> entry;
    auto reach = [&](std::uint64_t offset, std::uint64_t size) {
        if (offset > fileSize || size > fileSize - offset)
            return false;
        extent = std::max(extent, offset + size);
        return true;
    };
    // Each entry must hold the last field read from it, which ends at the size offset plus word:
    // 40 bytes for 64-bit entries, 20 for 32-bit program and 24 for 32-bit section entries.
    if ((programCount > 0 && programEntrySize < segmentSizeAt + word) ||
        (sectionCount > 0 && sectionEntrySize < sectionSizeAt + word))
        return std::nullopt;
    entry.resize(std::max(programEntrySize, sectionEntrySize));
    for (std::uint64_t i = 0; i < programCount; ++i) {
        if (!ReadAt(file, programHeaders + i * programEntrySize, entry.data(), programEntrySize) ||
            !reach(Little(&entry[segmentOffsetAt], word), Little(&entry[segmentSizeAt], word)))
            return std::nullopt;
    }
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        if (!ReadAt(file, sectionHeaders + i * sectionEntrySize, entry.data(), sectionEntrySize))
            return std::nullopt;
        // sh_type lies at byte 4 in both classes; a section without file bytes still carries an
        // offset and size that would stretch the extent past bytes that exist.
        if (Little(&entry[4], 4) == kSectionWithoutFileBytes)
            continue;
        if (!reach(Little(&entry[sectionOffsetAt], word), Little(&entry[sectionSizeAt], word)))
            return std::nullopt;
    }
    return extent;
}

}  // namespace brightmoor::platform
