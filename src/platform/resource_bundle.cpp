/*
 * Reads and writes a resource bundle: the data of each resource back to back, then a directory of
 * 24-byte entry headers each followed by its name, then a footer with a magic stem and version,
 * the bundle's total size, the directory offset, the entry count and a checksum. Parse finds the
 * footer at the end of the bytes, checks every size, offset and the checksum, and throws
 * ResourceError on damage. Serialize writes the same layout in the order of resources_. In memory,
 * resources_ keeps insertion order and index_ maps each case-folded key text to a position in it,
 * so Set, Remove and Parse must keep the two in step.
 */
#include "platform/resource_bundle.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/bundle_footer.h"
#include "platform/crc32.h"

namespace brightmoor::platform {
namespace {

using bundle::kFooterSize;
// An entry header is a type byte, a key-kind byte, a 16-bit name length, a 32-bit id, a 64-bit
// data offset and a 64-bit data size, all little-endian: 1+1+2+4+8+8 = 24 bytes.
constexpr std::size_t kDirectoryEntryHeaderSize = 24;
// Key-kind byte values in an entry header; Parse treats any other value as damage.
constexpr std::uint8_t kKeyById = 0;
constexpr std::uint8_t kKeyByName = 1;

// Folds only A to Z, whatever the C locale, so bytes outside ASCII, such as parts of UTF-8
// sequences, compare exactly.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// Assembles the value in the unsigned type so that a byte with its high bit set does not
// sign-extend over the higher bytes; the bytes 0x34 0x12 read as a uint16_t give 0x1234.
template <typename T>
T ReadLittleEndian(const char* bytes) {
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<std::make_unsigned_t<T>>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
    }
    return static_cast<T>(value);
}

// Writes the least significant byte first, the inverse of ReadLittleEndian.
template <typename T>
void AppendLittleEndian(std::vector<std::uint8_t>& out, T value) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The checksum covers the directory and the footer's fields in front of it, so that a changed entry
// count or directory offset is caught as surely as a changed entry.
std::uint32_t DirectoryChecksum(std::span<const std::uint8_t> directory,
                                std::span<const std::uint8_t> footerFields) {
    return Crc32(footerFields, Crc32(directory));
}

[[noreturn]] void Damaged(const std::string& what) {
    throw ResourceError("resource bundle is damaged: " + what);
}

}  // namespace

namespace bundle {

// Only the two known versions are accepted. The version byte follows the stem, and the kMagicSize
// test keeps a short input from being indexed past its end.
bool StartsWithMagic(std::string_view bytes) {
    return bytes.size() >= kMagicSize && bytes.substr(0, kMagicStem.size()) == kMagicStem &&
           (bytes[kMagicStem.size()] == kCurrentVersion ||
            bytes[kMagicStem.size()] == kVersionWithoutChecksum);
}

// The footer is the last kFooterSize bytes. The field offsets 8, 16, 24 and 28 must match the
// order in which Serialize appends them: bundle size, directory offset, entry count, checksum.
std::optional<Footer> ReadFooter(std::string_view bytes) {
    if (bytes.size() < kFooterSize)
        return std::nullopt;
    const char* footer = bytes.data() + bytes.size() - kFooterSize;
    if (!StartsWithMagic({footer, kFooterSize}))
        return std::nullopt;
    return Footer{footer[kMagicStem.size()], ReadLittleEndian<std::uint64_t>(footer + 8),
                  ReadLittleEndian<std::uint64_t>(footer + 16), ReadLittleEndian<std::uint32_t>(footer + 24),
                  ReadLittleEndian<std::uint32_t>(footer + 28)};
}

}  // namespace bundle

// A named key never matches an id key. Two named keys compare by name alone and ignore their ids.
bool ResourceKey::Matches(const ResourceKey& other) const {
    if (type != other.type || name.has_value() != other.name.has_value())
        return false;
    return name ? EqualsIgnoringAsciiCase(*name, *other.name) : id == other.id;
}

std::string ResourceKey::Describe() const {
    const char* kind = type == ResourceType::String ? "string " : "data ";
    return kind + (name ? "\"" + *name + "\"" : std::to_string(id));
}

// The index text is the type byte, then 'n' or 'i', then the lowered name or the decimal id. Raw
// data "Logo" gives "\x01nlogo" and string 5 gives "\x02i5"; the tag keeps a name "5" apart from
// id 5.
std::string ResourceBundle::IndexKey(const ResourceKey& key) {
    std::string text{static_cast<char>(key.type), key.name ? 'n' : 'i'};
    if (key.name) {
        for (const char c : *key.name)
            text.push_back(AsciiLower(c));
    } else {
        text += std::to_string(key.id);
    }
    return text;
}

ResourceBundle ResourceBundle::Parse(std::string_view bytes) {
    const auto footer = bundle::ReadFooter(bytes);
    ResourceBundle result;
    if (!footer)
        return result;
    // bundleSize counts from the bundle's first byte to the end of the footer, so it can be
    // neither smaller than the footer nor larger than the input.
    if (footer->bundleSize < kFooterSize || footer->bundleSize > bytes.size())
        Damaged("its size runs past the start of the file");
    // Every offset in the footer and in the directory counts from the start of region, not from
    // the start of the file.
    const std::string_view region = bytes.substr(bytes.size() - footer->bundleSize);
    const std::uint64_t directoryEnd = region.size() - kFooterSize;
    // The directory runs from directoryOffset up to the footer; an offset past the footer would
    // make the length below wrap around.
    if (footer->directoryOffset > directoryEnd)
        Damaged("directory outside the bundle");
    const std::string_view directory =
        region.substr(footer->directoryOffset, directoryEnd - footer->directoryOffset);
    // Bundles of the version without a checksum skip this test. The 28 bytes are the footer up to,
    // but not including, the checksum field itself.
    if (footer->version != bundle::kVersionWithoutChecksum &&
        DirectoryChecksum(AsBytes(directory), AsBytes(region.substr(directoryEnd, 28))) !=
            footer->directoryChecksum) {
        Damaged("its directory does not match its checksum");
    }
    // Every entry takes at least a header, so a count the directory cannot hold is refused before any
    // memory is set aside for it.
    if (footer->entryCount > directory.size() / kDirectoryEntryHeaderSize)
        Damaged("it counts more entries than its directory holds");

    result.resources_.reserve(footer->entryCount);
    result.index_.reserve(footer->entryCount);
    // cursor walks the directory: each entry's header, then its name bytes.
    std::uint64_t cursor = 0;
    // The writer lays the data out back to back in directory order; anything else is damage, and the
    // rule also keeps entries from sharing (and so multiplying) the same bytes.
    std::uint64_t nextData = 0;
    for (std::uint32_t i = 0; i < footer->entryCount; ++i) {
        const std::string entryName = "entry " + std::to_string(i);
        // Tested as a subtraction, which cannot wrap because cursor never passes directory.size().
        if (directory.size() - cursor < kDirectoryEntryHeaderSize)
            Damaged("directory " + entryName + " is cut off");
        const char* entry = directory.data() + cursor;
        const auto type = static_cast<std::uint8_t>(entry[0]);
        const auto keyKind = static_cast<std::uint8_t>(entry[1]);
        const auto nameLength = ReadLittleEndian<std::uint16_t>(entry + 2);
        const auto id = ReadLittleEndian<std::int32_t>(entry + 4);
        const auto dataOffset = ReadLittleEndian<std::uint64_t>(entry + 8);
        const auto dataSize = ReadLittleEndian<std::uint64_t>(entry + 16);
        cursor += kDirectoryEntryHeaderSize;
        if ((type != static_cast<std::uint8_t>(ResourceType::RawData) &&
             type != static_cast<std::uint8_t>(ResourceType::String)) ||
            (keyKind != kKeyById && keyKind != kKeyByName)) {
            Damaged("unknown kind of " + entryName);
        }
        // A named entry may still carry an id, which IndexKey ignores; only an id entry that has
        // name bytes is refused.
        if (keyKind == kKeyById && nameLength != 0)
            Damaged(entryName + " has both an id and a name");
        if (directory.size() - cursor < nameLength)
            Damaged("name of " + entryName + " is cut off");
        // The data must end at or before the directory. Comparing dataSize with the room left,
        // instead of adding it to dataOffset, keeps the sum from wrapping around.
        if (dataOffset > footer->directoryOffset || dataSize > footer->directoryOffset - dataOffset)
            Damaged("data of " + entryName + " lies outside the bundle");
        // With two entries of 3 and 5 bytes, the offsets must be 0 and 3, which leaves nextData at
        // 8; that total must then equal directoryOffset.
        if (dataOffset != nextData)
            Damaged("data of " + entryName + " does not follow the data of the entry before it");
        nextData = dataOffset + dataSize;

        ResourceKey key{static_cast<ResourceType>(type), std::nullopt, id};
        if (keyKind == kKeyByName)
            key.name = std::string(directory.substr(cursor, nameLength));
        cursor += nameLength;
        // emplace fails on a key already present, including a name that differs only in ASCII
        // case. The stored position is where the resource is about to be pushed.
        if (!result.index_.emplace(IndexKey(key), result.resources_.size()).second)
            Damaged(entryName + " repeats the key " + key.Describe());
        // The bytes are copied into a vector, so the result does not refer to `bytes` once Parse
        // returns.
        const auto* data = reinterpret_cast<const std::uint8_t*>(region.data() + dataOffset);
        result.resources_.push_back({std::move(key), std::vector<std::uint8_t>(data, data + dataSize)});
    }
    // A lowered count would otherwise drop the last entries without a word.
    if (cursor != directory.size())
        Damaged("its directory holds " + std::to_string(directory.size() - cursor) +
                " bytes after the last of its " + std::to_string(footer->entryCount) + " entries");
    // Together with the chain of offsets, this makes the data area exactly the data of all
    // entries, joined in directory order.
    if (nextData != footer->directoryOffset)
        Damaged("its data area holds " + std::to_string(footer->directoryOffset - nextData) +
                " bytes that no entry uses");
    return result;
}

// The pointer points into resources_, so a Set that adds a resource, a Remove or the bundle's
// destruction invalidates it.
const std::vector<std::uint8_t>* ResourceBundle::Find(const ResourceKey& key) const {
    const auto found = index_.find(IndexKey(key));
    return found == index_.end() ? nullptr : &resources_[found->second].data;
}

// The bytes are taken as they are; no UTF-8 check is made.
std::optional<std::string> ResourceBundle::FindString(std::int32_t id) const {
    const auto* data = Find(ResourceKey::String(id));
    if (!data)
        return std::nullopt;
    return std::string(data->begin(), data->end());
}

// A replacement keeps the entry's place and its stored key, so a name that differs only in case
// keeps its old spelling.
void ResourceBundle::Set(const ResourceKey& key, std::vector<std::uint8_t> data) {
    if (const auto found = index_.find(IndexKey(key)); found != index_.end()) {
        resources_[found->second].data = std::move(data);
        return;
    }
    // Serialize stores name lengths in 16 bits. A key that was found already has a name of the
    // same length, so only new keys need this test.
    if (key.name && key.name->size() > UINT16_MAX)
        throw ResourceError("resource name is too long");
    index_.emplace(IndexKey(key), resources_.size());
    resources_.push_back({key, std::move(data)});
}

void ResourceBundle::SetString(std::int32_t id, std::string_view text) {
    Set(ResourceKey::String(id), std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Erasing from the vector keeps the order of the rest, so each index_ position after the removed
// one moves down by one; removing position 1 of three turns position 2 into 1.
bool ResourceBundle::Remove(const ResourceKey& key) {
    const auto found = index_.find(IndexKey(key));
    if (found == index_.end())
        return false;
    const std::size_t removed = found->second;
    index_.erase(found);
    resources_.erase(resources_.begin() + static_cast<std::ptrdiff_t>(removed));
    for (auto& [text, position] : index_) {
        if (position > removed)
            --position;
    }
    return true;
}

// Data offsets count from the start of the returned bytes, which is where Parse's region will
// begin once these bytes end a file.
std::vector<std::uint8_t> ResourceBundle::Serialize() const {
    std::vector<std::uint8_t> out;
    std::vector<std::uint64_t> offsets;
    for (const auto& resource : resources_) {
        offsets.push_back(out.size());
        out.insert(out.end(), resource.data.begin(), resource.data.end());
    }
    const std::uint64_t directoryOffset = out.size();
    for (std::size_t i = 0; i < resources_.size(); ++i) {
        const auto& key = resources_[i].key;
        // An id key gives an empty name, so its length field is 0 and no name bytes follow its
        // header.
        const std::string name = key.name.value_or("");
        out.push_back(static_cast<std::uint8_t>(key.type));
        out.push_back(key.name ? kKeyByName : kKeyById);
        // Set and Parse both keep names within UINT16_MAX bytes, so this cast does not cut a
        // length.
        AppendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(name.size()));
        AppendLittleEndian<std::int32_t>(out, key.id);
        AppendLittleEndian<std::uint64_t>(out, offsets[i]);
        AppendLittleEndian<std::uint64_t>(out, resources_[i].data.size());
        out.insert(out.end(), name.begin(), name.end());
    }
    const std::size_t footerStart = out.size();
    out.insert(out.end(), bundle::kMagicStem.begin(), bundle::kMagicStem.end());
    out.push_back(static_cast<std::uint8_t>(bundle::kCurrentVersion));
    // The bundle size covers everything written, from the data through the footer, so Parse can
    // find the bundle's start by counting back from the end.
    AppendLittleEndian<std::uint64_t>(out, footerStart + kFooterSize);
    AppendLittleEndian<std::uint64_t>(out, directoryOffset);
    AppendLittleEndian<std::uint32_t>(out, static_cast<std::uint32_t>(resources_.size()));
    // The checksum is computed before its own field is appended, over the directory and the footer
    // bytes written so far, which are the spans Parse checks.
    const std::span<const std::uint8_t> all(out);
    const std::uint32_t checksum = DirectoryChecksum(
        all.subspan(directoryOffset, footerStart - directoryOffset), all.subspan(footerStart));
    AppendLittleEndian<std::uint32_t>(out, checksum);
    return out;
}

}  // namespace brightmoor::platform
