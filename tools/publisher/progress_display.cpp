/*
 * Formats byte counts in decimal units and runs the progress bar's drawing thread. The constructor
 * starts a thread that redraws every 200 ms while holding the mutex, until the destructor sets
 * stopping_ and wakes it. The thread then erases the line. Workers only bump atomic counters, so
 * they never wait on the lock or on drawing.
 */
#include "progress_display.h"

#include <chrono>
#include <cstdio>

namespace brightmoor::publisher {

// Each threshold is a power of 1000, shown with one decimal: 1,500,000 gives "1.5 MB", and 999
// gives "999 B".
std::string DecimalSize(std::uint64_t bytes) {
    char text[32];
    if (bytes >= 1000000000)
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) * 1e-9);
    else if (bytes >= 1000000)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) * 1e-6);
    else if (bytes >= 1000)
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) * 1e-3);
    else
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    return text;
}

ProgressDisplay::ProgressDisplay(bool enabled, std::uint64_t totalBytes, std::size_t totalFiles)
    : totalBytes_(totalBytes), totalFiles_(totalFiles) {
    if (!enabled)
        return;
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        // The predicate form returns true once stopping_ is set, ending the loop without a last
        // draw; each timeout without it draws once.
        while (!stop_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_; }))
            Draw();
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    });
}

ProgressDisplay::~ProgressDisplay() {
    // A disabled display never started a thread, so there is nothing to stop or join.
    if (!thread_.joinable())
        return;
    {
        // Setting the flag under the mutex keeps the drawing thread from missing it between its
        // check and its wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
}

void ProgressDisplay::Draw() {
    constexpr int kWidth = 30;
    const std::uint64_t bytes = bytes_;
    // An empty total shows a full bar instead of dividing by zero; 3 of 12 bytes gives 0.25, seven
    // '#' of 30 and 25%.
    const double fraction =
        totalBytes_ == 0 ? 1.0 : static_cast<double>(bytes) / static_cast<double>(totalBytes_);
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r\033[K[%s] %3d%%  %zu/%zu files  %s of %s", bar.c_str(),
                 static_cast<int>(fraction * 100), static_cast<std::size_t>(files_), totalFiles_,
                 DecimalSize(bytes).c_str(), DecimalSize(totalBytes_).c_str());
    std::fflush(stderr);
}

}  // namespace brightmoor::publisher
