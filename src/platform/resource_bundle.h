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
#include <unordered_map>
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

// Raised when a bundle cannot be trusted (truncated, counts or offsets outside the file, a directory
// that does not match its checksum, a bundle that no longer ends the file) or a file cannot be read or
// written.
class ResourceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raised instead of writing a first bundle into a file that does not look like a program fresh from the
// build: not an ELF file, or one with bytes behind its own contents. Such bytes are most likely a
// bundle damaged beyond recognition, and a new bundle in front of them would bury it for good.
class NotAFreshExecutable : public ResourceError {
  public:
    using ResourceError::ResourceError;
};

class ResourceBundle {
  public:
    // Reads the bundle at the end of `executable`. A file without a bundle gives an empty one; a file
    // that holds a bundle which no longer ends it (bytes appended, or its end cut off) is damaged.
    static ResourceBundle ReadFromFile(const std::filesystem::path& executable);
    // Parses a bundle held in memory (`bytes` ends with the bundle; anything in front is ignored). Bytes
    // without a footer at their end give an empty bundle.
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
    // Where each key lies in `resources_`, so that reading or building a bundle of many entries stays
    // linear. The key text folds the letter case of names, as Matches does.
    static std::string IndexKey(const ResourceKey& key);
    std::vector<Resource> resources_;
    std::unordered_map<std::string, std::size_t> index_;
};

struct BundleWriteOptions {
    // Put a first bundle behind a file that does not look like a program fresh from the build, keeping
    // all of its bytes as they are. Only for an operator who knows what those bytes are.
    bool newBundleInAnyFile = false;
};

// Replaces the bundle of `executable` (or appends one) with `bundle`. A path through symbolic links
// rewrites the file they lead to. The new file is written beside it with the same mode bits, owner and
// group (as far as this process may set them), flushed to disk and renamed over it, so a failure at any
// point leaves the old file untouched. Refuses, writing nothing, a file whose bundle is damaged or no
// longer ends it, and (unless `options` say otherwise) raises NotAFreshExecutable for a file without a
// bundle that does not look like a program fresh from the build.
void WriteBundleToFile(const std::filesystem::path& executable, const ResourceBundle& bundle,
                       BundleWriteOptions options = {});

// Size of the executable's own bytes, that is the file without its bundle.
std::uint64_t ExecutableSizeWithoutBundle(const std::filesystem::path& executable);

}  // namespace brightmoor::platform
