#pragma once
// Status messages the run shows; the numbers index the language's message texts.

#include <string>
#include <string_view>

namespace brightmoor::engine::message {

inline constexpr int kCheckingFiles = 1;
inline constexpr int kCouldNotUpdate = 3;
inline constexpr int kDownloading = 4;  // followed by the entry's path
inline constexpr int kDownloadComplete = 6;
inline constexpr int kAllUpToDate = 7;
inline constexpr int kDownloadingList = 8;
inline constexpr int kFileInUse = 16;
inline constexpr int kPathCaseSensitive = 17;
// Why a list was refused with a publisher key set (boxes only).
inline constexpr int kListUnsigned = 18;
inline constexpr int kListBadSignature = 19;
inline constexpr int kListOlderRelease = 20;
inline constexpr int kListReleaseReused = 21;
inline constexpr int kListExpired = 22;
inline constexpr int kListEntryUnsigned = 23;
inline constexpr int kFolderIsLink = 24;  // followed by the path that crosses the link
// The highest message number the run uses.
inline constexpr int kLastMessage = kFolderIsLink;

// A message followed by its argument (a file's path). An entry that holds "%s" takes the argument there
// (the second language's entries do, as its word order needs); any other entry is followed by it. The
// window's language switch takes the argument back out with ExtractArgument, so both directions follow
// one rule in every language.
inline std::string ComposeMessage(std::string_view entry, std::string_view argument) {
    const std::size_t slot = entry.find("%s");
    if (slot == std::string_view::npos)
        return std::string(entry) + std::string(argument);
    return std::string(entry.substr(0, slot)) + std::string(argument) + std::string(entry.substr(slot + 2));
}

// The argument that ComposeMessage(entry, argument) put into `text`. A text that `entry` cannot have
// produced gives the whole text, so nothing shown is lost.
inline std::string ExtractArgument(std::string_view entry, std::string_view text) {
    const std::size_t slot = entry.find("%s");
    const std::string_view prefix = entry.substr(0, slot);
    const std::string_view suffix =
        slot == std::string_view::npos ? std::string_view() : entry.substr(slot + 2);
    if (text.size() >= prefix.size() + suffix.size() && text.substr(0, prefix.size()) == prefix &&
        text.substr(text.size() - suffix.size()) == suffix)
        return std::string(text.substr(prefix.size(), text.size() - prefix.size() - suffix.size()));
    return std::string(text);
}

}  // namespace brightmoor::engine::message
