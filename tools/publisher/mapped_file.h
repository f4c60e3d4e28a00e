#pragma once
// A whole file mapped read-only into memory: the compressor's threads read their chunks straight from
// the page cache, with no copy per chunk.

#include <cstdint>
#include <filesystem>
#include <span>

namespace brightmoor::publisher {

class MappedFile {
  public:
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace brightmoor::publisher
