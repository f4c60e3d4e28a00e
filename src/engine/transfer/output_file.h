#pragma once
// The file a transfer writes into: opened (created or truncated) when its stream begins, written block by
// block, closed when the stream ends.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace brightmoor::engine {

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile() { Close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with errno set when the file cannot be opened.
    bool Open(const std::filesystem::path& path);
    // Bytes written; fewer than `size` only on an error, with errno set.
    std::size_t Write(const char* data, std::size_t size);
    void Close();
    bool IsOpen() const { return descriptor_ >= 0; }

  private:
    int descriptor_ = -1;
};

// Where an update-list path lies on disk: the list writes "\" between folders, the file system wants "/".
// An empty `base` leaves the path relative to the working folder.
std::filesystem::path LocalPath(const std::filesystem::path& base, std::string_view listPath);

}  // namespace brightmoor::engine
