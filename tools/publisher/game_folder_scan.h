#pragma once
// The files of a game folder as the list will name them, with every name the launcher could not take
// collected before anything is written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brightmoor::publisher {

struct SourceFile {
    std::filesystem::path location;  // on disk
    std::string listPath;            // "\" between folders
    std::uint64_t size = 0;
};

struct GameFolderScan {
    std::vector<SourceFile> files;  // in no particular order
    std::vector<std::string> problems;
};

// A symbolic link is refused (and listed among the problems): one to a folder always, one to a file
// unless `followFileLinks`, since its content may lie outside the game folder and would be published
// without anyone having put it there.
GameFolderScan ScanGameFolder(const std::filesystem::path& gameFolder, bool followFileLinks = false);

// Adds to `problems` the names of `files` that clash once published: names that differ only in letter
// case (the launcher keeps the first and drops the other), and a file whose object name is a folder
// that other objects need.
void CheckNameClashes(const std::vector<SourceFile>& files, std::vector<std::string>& problems);

}  // namespace brightmoor::publisher
