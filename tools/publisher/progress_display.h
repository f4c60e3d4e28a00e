#pragma once
// A one-line progress bar on a terminal, redrawn a few times a second from its own thread while the
// work reports bytes and files done from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace brightmoor::publisher {

class ProgressDisplay {
  public:
    // Draws nothing when `enabled` is false (not a terminal).
    ProgressDisplay(bool enabled, std::uint64_t totalBytes, std::size_t totalFiles);
    // Clears the line.
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    void AddBytes(std::uint64_t bytes) { bytes_ += bytes; }
    void AddFile() { ++files_; }

  private:
    void Draw();

    std::uint64_t totalBytes_;
    std::size_t totalFiles_;
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::size_t> files_{0};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

// "1.2 GB", "512.0 MB", "3 B": decimal units, as everywhere in the launcher.
std::string DecimalSize(std::uint64_t bytes);

}  // namespace brightmoor::publisher
