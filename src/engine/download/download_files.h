#pragma once
// Fetching the entries the local check left: large ones alone, the rest in batches through the server's
// "download.php", all through the session's one transfer sequence.

#include <string>

#include "engine/run/run_context.h"
#include "engine/run/step_outcome.h"
#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

// Creates the folders the entries need, in the launcher's folder: FolderMissing naming the first that
// could not be made.
StepOutcome CreateFolders(const RunContext& run, const DownloadList& list);

// `list` ends with the end marker unless it is empty; large entries come first (MoveLargeFirst). An entry
// named `ownExecutableName`, first in its sequence, is received beside it (TransferSequence::Begin).
// Complete with the status to show (all up to date, download complete), NotPlaced when an entry arrived
// unlike the list, DownloadFailed when a request failed, FolderMissing or Stopped.
StepOutcome DownloadFiles(const RunContext& run, DownloadList& list, const std::string& ownExecutableName);

}  // namespace brightmoor::engine
