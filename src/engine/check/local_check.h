#pragma once
// The comparison of the update list with the game folder, after which the list holds only what is to be
// downloaded.

#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

class TDownloaderThread;

// Leaves in `list`, in their order, the entries still to be downloaded, followed by the end marker (or
// nothing at all when every file is current), and their summed sizes in worker.total. Critical entries
// move to the front and are always compared by digest; `quick` compares the others' time stamps with
// `lastAppliedStamp` instead of reading them. One checker per logical processor does the file work;
// the worker's total bar and status label show the progress (message 1 while it runs).
//
// A terminate request of the worker stops the check: at once when it is already set on entry (the list
// is untouched), otherwise once each checker has finished its current file. The list then has no end
// marker, worker.total is unchanged, and the list must not be downloaded.
void CheckLocalFiles(TDownloaderThread& worker, DownloadList& list, bool quick, double lastAppliedStamp);
// The same with `checkerCount` checkers (at least one) instead of one per logical processor.
void CheckLocalFiles(TDownloaderThread& worker, DownloadList& list, bool quick, double lastAppliedStamp,
                     unsigned checkerCount);

// Moves the critical entries to the front in one forward pass; they keep their order, the others may not.
void MoveCriticalFirst(DownloadList& list);

}  // namespace brightmoor::engine
