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

GameFolderScan ScanGameFolder(const std::filesystem::path& gameFolder);

// Adds to `problems` the names of `files` that clash once published: names that differ only in letter
// case (the launcher keeps the first and drops the other), and a file whose object name is a folder
// that other objects need.
void CheckNameClashes(const std::vector<SourceFile>& files, std::vector<std::string>& problems);

}  // namespace brightmoor::publisher
