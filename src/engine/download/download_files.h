#pragma once
// Fetching the entries the local check left: large ones alone, the rest in batches through the server's
// "download.php", all through the session's one transfer sequence.

#include <string>

#include "engine/run/run_context.h"
#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

enum class DownloadResult {
    Complete,       // every entry arrived and was placed (or nothing was to fetch)
    Mismatched,     // every entry arrived, but at least one with another digest than listed: not placed
    FolderMissing,  // a folder the entries need could not be created; nothing was requested
    Failed,         // a request failed and was reported
    Stopped,        // the run was asked to stop
};

// Creates the folders the entries need, in the launcher's folder. False after a box naming the folder.
bool CreateFolders(const RunContext& run, const DownloadList& list);

// `list` ends with the end marker unless it is empty; large entries come first (MoveLargeFirst). An entry
// named `ownExecutableName`, first in its sequence, is received beside it (TransferSequence::Begin).
DownloadResult DownloadFiles(const RunContext& run, DownloadList& list, const std::string& ownExecutableName);

}  // namespace brightmoor::engine
