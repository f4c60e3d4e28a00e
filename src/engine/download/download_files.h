#pragma once
// Fetching the entries the local check left: large ones alone, the rest in batches through the server's
// "download.php", all through the worker's one transfer sequence.

#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

class TDownloaderThread;

enum class DownloadResult {
    Complete,       // every entry arrived and was placed (or nothing was to fetch)
    Mismatched,     // every entry arrived, but at least one with another digest than listed: not placed
    FolderMissing,  // a folder the entries need could not be created; nothing was requested
    Failed,         // a request failed and was reported
    Stopped,        // the worker was asked to terminate
};

// Creates the folders the entries need, in the launcher's folder. False after a box naming the folder.
bool CreateFolders(TDownloaderThread& worker, const DownloadList& list);

// `list` ends with the end marker unless it is empty; large entries come first (MoveLargeFirst).
DownloadResult DownloadFiles(TDownloaderThread& worker, DownloadList& list);

}  // namespace brightmoor::engine
