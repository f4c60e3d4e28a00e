/*
 * Walks a game folder recursively and turns each acceptable regular file into a SourceFile holding
 * its disk location, its backslash-separated list path and its size. An entry that cannot be
 * published does not stop the walk; a message is added to `problems` and the walk goes on.
 * CheckNameClashes then checks the collected files against one another, so every problem can be
 * reported before anything is written.
 */
#include "game_folder_scan.h"

#include <map>
#include <optional>
#include <set>

#include "engine/update_list/file_entry.h"
#include "publish_paths.h"

namespace brightmoor::publisher {
namespace fs = std::filesystem;
namespace {

// Orders the map by the engine's case-ignoring comparison, so "Data\A.txt" and "data\a.txt" land
// on the same key.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return engine::ComparePathsIgnoringCase(a, b) < 0;
    }
};

// The list's form of a path below the game folder; a name holding "\" has none, since the list uses
// that character between folders.
std::optional<std::string> ListPathOf(const fs::path& relative) {
    // Joins the parts with "\": the relative path "maps/town.dat" becomes "maps\town.dat".
    std::string listPath;
    for (const auto& part : relative) {
        const std::string name = part.string();
        if (name.find('\\') != std::string::npos)
            return std::nullopt;
        if (!listPath.empty())
            listPath.push_back('\\');
        listPath += name;
    }
    return listPath;
}

}  // namespace

GameFolderScan ScanGameFolder(const fs::path& gameFolder, bool followFileLinks) {
    GameFolderScan scan;
    for (auto it = fs::recursive_directory_iterator(gameFolder); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::directory_entry& entry = *it;
        const fs::path relative = entry.path().lexically_relative(gameFolder);
        const std::string shown = relative.string();
        // The link tests come before the plain directory test, because `is_directory` follows the
        // link and would otherwise let the walk go on into the linked folder.
        if (entry.is_symlink() && entry.is_directory()) {
            // Following it could publish files from outside the game folder, or loop.
            scan.problems.push_back(shown + ": a symbolic link to a folder is not followed");
            continue;
        }
        if (entry.is_directory())
            continue;
        // When links are followed, a link to a file goes on to `is_regular_file`, which tests what
        // the link points at.
        if (entry.is_symlink() && !followFileLinks) {
            scan.problems.push_back(
                shown + ": a symbolic link to a file is not followed (--follow-links takes its content)");
            continue;
        }
        if (!entry.is_regular_file()) {
            scan.problems.push_back(shown + ": not a regular file");
            continue;
        }
        const auto listPath = ListPathOf(relative);
        if (!listPath) {
            scan.problems.push_back(shown + ": \"\\\" in a name (the list separates folders with it)");
            continue;
        }
        // Any message returned by PublishPathProblem for the list path is recorded, and the file
        // is left out.
        if (auto problem = PublishPathProblem(*listPath)) {
            scan.problems.push_back(shown + ": " + *problem);
            continue;
        }
        // For a followed link, `file_size` gives the size of the file the link points at.
        scan.files.push_back({entry.path(), *listPath, entry.file_size()});
    }
    return scan;
}

void CheckNameClashes(const std::vector<SourceFile>& files, std::vector<std::string>& problems) {
    std::map<std::string, std::string, CaseInsensitiveLess> byName;
    std::set<std::string> folders;
    for (const auto& file : files) {
        // `emplace` keeps the first entry for a key, so `existing->second` is the spelling of the
        // name that was seen first.
        const auto [existing, inserted] = byName.emplace(file.listPath, file.listPath);
        if (!inserted) {
            problems.push_back(file.listPath + ": differs from " + existing->second +
                               " only in letter case (the launcher would keep one of them)");
        }
        // Records every ancestor folder: "a\b\c.txt" adds "a" and "a\b".
        for (std::size_t at = file.listPath.find('\\'); at != std::string::npos;
             at = file.listPath.find('\\', at + 1)) {
            folders.insert(file.listPath.substr(0, at));
        }
    }
    // Unlike `byName`, the folder set compares with letter case.
    if (folders.contains("files.xml"))
        problems.push_back("files.xml: a folder of this name would take the place of the list");
    for (const auto& file : files) {
        // For example, a file "x" clashes with a file "x.bz2\y", because the second one makes
        // "x.bz2" a folder.
        if (folders.contains(file.listPath + ".bz2"))
            problems.push_back(file.listPath + ": its object " + file.listPath +
                               ".bz2 would be a folder too");
    }
}

}  // namespace brightmoor::publisher
