#pragma once
// Status messages the run shows; the numbers index the language's message texts.

namespace brightmoor::engine::message {

inline constexpr int kCheckingFiles = 1;
inline constexpr int kCouldNotUpdate = 3;
inline constexpr int kDownloading = 4;  // followed by the entry's path
inline constexpr int kDownloadComplete = 6;
inline constexpr int kAllUpToDate = 7;
inline constexpr int kDownloadingList = 8;
inline constexpr int kFileInUse = 16;
inline constexpr int kPathCaseSensitive = 17;

}  // namespace brightmoor::engine::message
