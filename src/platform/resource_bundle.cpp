#include "platform/resource_bundle.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace brightmoor::platform {
namespace {

constexpr char kMagic[8] = {'B', 'M', 'B', 'U', 'N', 'D', 'L', '1'};
constexpr std::size_t kFooterSize = 32;
constexpr std::size_t kDirectoryEntryHeaderSize = 24;
constexpr std::uint8_t kKeyById = 0;
constexpr std::uint8_t kKeyByName = 1;

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

template <typename T>
T ReadLittleEndian(const char* bytes) {
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<std::make_unsigned_t<T>>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
    }
    return static_cast<T>(value);
}

template <typename T>
void AppendLittleEndian(std::vector<std::uint8_t>& out, T value) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
}

struct Footer {
    std::uint64_t bundleSize = 0;
    std::uint64_t directoryOffset = 0;
    std::uint32_t entryCount = 0;
};

std::optional<Footer> ReadFooter(std::string_view tail) {
    if (tail.size() < kFooterSize)
        return std::nullopt;
    const char* footer = tail.data() + tail.size() - kFooterSize;
    if (std::memcmp(footer, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    return Footer{ReadLittleEndian<std::uint64_t>(footer + 8), ReadLittleEndian<std::uint64_t>(footer + 16),
                  ReadLittleEndian<std::uint32_t>(footer + 24)};
}

std::uint64_t FileSize(std::ifstream& in) {
    in.seekg(0, std::ios::end);
    return static_cast<std::uint64_t>(in.tellg());
}

std::string ReadRange(std::ifstream& in, std::uint64_t offset, std::uint64_t size) {
    std::string bytes(size, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        throw ResourceError("could not read the resource bundle");
    }
    return bytes;
}

// The size of the bundle at the end of `in`, 0 when there is none; validates only the footer.
std::uint64_t BundleSizeOf(std::ifstream& in, std::uint64_t fileSize) {
    if (fileSize < kFooterSize)
        return 0;
    const auto footer = ReadFooter(ReadRange(in, fileSize - kFooterSize, kFooterSize));
    if (!footer)
        return 0;
    if (footer->bundleSize < kFooterSize || footer->bundleSize > fileSize) {
        throw ResourceError("resource bundle is damaged: its size runs past the start of the file");
    }
    return footer->bundleSize;
}

}  // namespace

bool ResourceKey::Matches(const ResourceKey& other) const {
    if (type != other.type || name.has_value() != other.name.has_value())
        return false;
    return name ? EqualsIgnoringAsciiCase(*name, *other.name) : id == other.id;
}

std::string ResourceKey::Describe() const {
    const char* kind = type == ResourceType::String ? "string " : "data ";
    return kind + (name ? "\"" + *name + "\"" : std::to_string(id));
}

ResourceBundle ResourceBundle::Parse(std::string_view bytes) {
    const auto footer = ReadFooter(bytes);
    ResourceBundle bundle;
    if (!footer)
        return bundle;
    if (footer->bundleSize < kFooterSize || footer->bundleSize > bytes.size()) {
        throw ResourceError("resource bundle is damaged: its size runs past the start of the file");
    }
    const std::string_view region = bytes.substr(bytes.size() - footer->bundleSize);
    const std::uint64_t directoryEnd = region.size() - kFooterSize;
    if (footer->directoryOffset > directoryEnd) {
        throw ResourceError("resource bundle is damaged: directory outside the bundle");
    }
    std::uint64_t cursor = footer->directoryOffset;
    for (std::uint32_t i = 0; i < footer->entryCount; ++i) {
        if (directoryEnd - cursor < kDirectoryEntryHeaderSize) {
            throw ResourceError("resource bundle is damaged: directory entry " + std::to_string(i) +
                                " is cut off");
        }
        const char* entry = region.data() + cursor;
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
            throw ResourceError("resource bundle is damaged: unknown kind of entry " + std::to_string(i));
        }
        if (directoryEnd - cursor < nameLength) {
            throw ResourceError("resource bundle is damaged: name of entry " + std::to_string(i) +
                                " is cut off");
        }
        if (dataOffset > footer->directoryOffset || dataSize > footer->directoryOffset - dataOffset) {
            throw ResourceError("resource bundle is damaged: data of entry " + std::to_string(i) +
                                " lies outside the bundle");
        }
        ResourceKey key{static_cast<ResourceType>(type), std::nullopt, id};
        if (keyKind == kKeyByName)
            key.name = std::string(region.substr(cursor, nameLength));
        cursor += nameLength;
        const auto* data = reinterpret_cast<const std::uint8_t*>(region.data() + dataOffset);
        bundle.Set(key, std::vector<std::uint8_t>(data, data + dataSize));
    }
    return bundle;
}

ResourceBundle ResourceBundle::ReadFromFile(const std::filesystem::path& executable) {
    std::ifstream in(executable, std::ios::binary);
    if (!in)
        throw ResourceError("cannot open " + executable.string());
    const std::uint64_t fileSize = FileSize(in);
    const std::uint64_t bundleSize = BundleSizeOf(in, fileSize);
    if (bundleSize == 0)
        return {};
    return Parse(ReadRange(in, fileSize - bundleSize, bundleSize));
}

const std::vector<std::uint8_t>* ResourceBundle::Find(const ResourceKey& key) const {
    for (const auto& resource : resources_) {
        if (resource.key.Matches(key))
            return &resource.data;
    }
    return nullptr;
}

std::optional<std::string> ResourceBundle::FindString(std::int32_t id) const {
    const auto* data = Find(ResourceKey::String(id));
    if (!data)
        return std::nullopt;
    return std::string(data->begin(), data->end());
}

void ResourceBundle::Set(const ResourceKey& key, std::vector<std::uint8_t> data) {
    for (auto& resource : resources_) {
        if (resource.key.Matches(key)) {
            resource.data = std::move(data);
            return;
        }
    }
    if (key.name && key.name->size() > UINT16_MAX)
        throw ResourceError("resource name is too long");
    resources_.push_back({key, std::move(data)});
}

void ResourceBundle::SetString(std::int32_t id, std::string_view text) {
    Set(ResourceKey::String(id), std::vector<std::uint8_t>(text.begin(), text.end()));
}

bool ResourceBundle::Remove(const ResourceKey& key) {
    const auto it = std::find_if(resources_.begin(), resources_.end(),
                                 [&](const Resource& resource) { return resource.key.Matches(key); });
    if (it == resources_.end())
        return false;
    resources_.erase(it);
    return true;
}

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
        const std::string name = key.name.value_or("");
        out.push_back(static_cast<std::uint8_t>(key.type));
        out.push_back(key.name ? kKeyByName : kKeyById);
        AppendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(name.size()));
        AppendLittleEndian<std::int32_t>(out, key.id);
        AppendLittleEndian<std::uint64_t>(out, offsets[i]);
        AppendLittleEndian<std::uint64_t>(out, resources_[i].data.size());
        out.insert(out.end(), name.begin(), name.end());
    }
    out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
    AppendLittleEndian<std::uint64_t>(out, out.size() + kFooterSize - sizeof kMagic);
    AppendLittleEndian<std::uint64_t>(out, directoryOffset);
    AppendLittleEndian<std::uint32_t>(out, static_cast<std::uint32_t>(resources_.size()));
    AppendLittleEndian<std::uint32_t>(out, 0);
    return out;
}

std::uint64_t ExecutableSizeWithoutBundle(const std::filesystem::path& executable) {
    std::ifstream in(executable, std::ios::binary);
    if (!in)
        throw ResourceError("cannot open " + executable.string());
    const std::uint64_t fileSize = FileSize(in);
    return fileSize - BundleSizeOf(in, fileSize);
}

void WriteBundleToFile(const std::filesystem::path& executable, const ResourceBundle& bundle) {
    struct stat status {};
    if (::stat(executable.c_str(), &status) != 0) {
        throw ResourceError("cannot read " + executable.string() + ": " + std::strerror(errno));
    }
    const std::uint64_t programSize = ExecutableSizeWithoutBundle(executable);
    std::ifstream in(executable, std::ios::binary);
    const std::string program = ReadRange(in, 0, programSize);
    const std::vector<std::uint8_t> bundleBytes = bundle.Serialize();

    const std::filesystem::path temporary =
        executable.string() + ".bundle-" + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(program.data(), static_cast<std::streamsize>(program.size()));
        out.write(reinterpret_cast<const char*>(bundleBytes.data()),
                  static_cast<std::streamsize>(bundleBytes.size()));
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw ResourceError("cannot write " + temporary.string());
        }
    }
    if (::chmod(temporary.c_str(), status.st_mode & 07777) != 0 ||
        ::rename(temporary.c_str(), executable.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw ResourceError("cannot replace " + executable.string() + ": " + reason);
    }
}

}  // namespace brightmoor::platform
