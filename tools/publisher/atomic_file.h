#pragma once
// A file written beside its final name and renamed into place, so a reader (a player's launcher, the
// web server) sees either the old file or the complete new one, never a part.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brightmoor::publisher {

class AtomicFileWriter {
  public:
    // Creates the missing folders of `target` and a temporary file beside it.
    explicit AtomicFileWriter(std::filesystem::path target);
    // Removes the temporary file unless it was committed.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void Write(std::string_view bytes);
    std::uint64_t BytesWritten() const { return written_; }
    // Closes the file and renames it over the target. With `durable`, the bytes reach the disk first.
    void Commit(bool durable = false);

  private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int descriptor_ = -1;
    std::uint64_t written_ = 0;
};

// Raised for a file-system failure, with the path and the system's reason.
std::runtime_error FileSystemError(const std::string& what, const std::filesystem::path& path);

}  // namespace brightmoor::publisher
