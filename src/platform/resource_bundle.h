#pragma once
// Resources carried inside an executable file: raw data by integer id or by name, and string-table
// entries by id. The bundle sits behind the executable's own bytes, so a tool can rewrite it after the
// build without recompiling. The byte layout is described in docs/resource-bundle.md.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brightmoor::platform {

enum class ResourceType : std::uint8_t { RawData = 1, String = 2 };

// Identifies one resource. Raw data may be named; names compare without regard to ASCII letter case.
struct ResourceKey {
    ResourceType type = ResourceType::RawData;
    std::optional<std::string> name;  // empty optional: identified by `id`
    std::int32_t id = 0;

    static ResourceKey RawData(std::int32_t id) { return {ResourceType::RawData, std::nullopt, id}; }
    static ResourceKey RawData(std::string name) { return {ResourceType::RawData, std::move(name), 0}; }
    static ResourceKey String(std::int32_t id) { return {ResourceType::String, std::nullopt, id}; }

    bool Matches(const ResourceKey& other) const;
    std::string Describe() const;
};

struct Resource {
    ResourceKey key;
    std::vector<std::uint8_t> data;
};

// Raised when a bundle cannot be trusted (truncated, counts or offsets outside the file) or a file
// cannot be read or written.
class ResourceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ResourceBundle {
  public:
    // Reads the bundle at the end of `executable`. A file without a bundle gives an empty one.
    static ResourceBundle ReadFromFile(const std::filesystem::path& executable);
    // Parses a bundle held in memory (`bytes` ends with the bundle; anything in front is ignored).
    static ResourceBundle Parse(std::string_view bytes);

    const std::vector<std::uint8_t>* Find(const ResourceKey& key) const;
    // The string-table entry `id` (UTF-8), or nothing when the table has no such entry.
    std::optional<std::string> FindString(std::int32_t id) const;

    // Adds the resource, or replaces the one with the same key.
    void Set(const ResourceKey& key, std::vector<std::uint8_t> data);
    void SetString(std::int32_t id, std::string_view text);
    bool Remove(const ResourceKey& key);

    const std::vector<Resource>& Resources() const { return resources_; }
    bool Empty() const { return resources_.empty(); }

    std::vector<std::uint8_t> Serialize() const;

  private:
    std::vector<Resource> resources_;
};

// Replaces the bundle of `executable` (or appends one) with `bundle`. The new file is written beside the
// old one with the same mode bits and renamed over it, so a failure leaves the old file untouched.
void WriteBundleToFile(const std::filesystem::path& executable, const ResourceBundle& bundle);

// Size of the executable's own bytes, that is the file without its bundle.
std::uint64_t ExecutableSizeWithoutBundle(const std::filesystem::path& executable);

}  // namespace brightmoor::platform
