#pragma once
// The comparison of the update list with the game folder, after which the list holds only what is to be
// downloaded.

#include "engine/run/run_context.h"
#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

// Leaves in `list`, in their order, the entries still to be downloaded, followed by the end marker (or
// nothing at all when every file is current), and their summed sizes in the session's total. Critical entries
// move to the front and are always compared by digest; `quick` compares the others' time stamps with
// `lastAppliedStamp` instead of reading them. One checker per logical processor does the file work;
// the total bar and the status label show the progress (message 1 while it runs).
//
// The run's stop request ends the check: at once when it is already set on entry (the list is
// untouched), otherwise once each checker has finished its current file. The list then has no end
// marker, the session's total is unchanged, and the list must not be downloaded.
void CheckLocalFiles(const RunContext& run, DownloadList& list, bool quick, double lastAppliedStamp);
// The same with `checkerCount` checkers (at least one) instead of one per logical processor.
void CheckLocalFiles(const RunContext& run, DownloadList& list, bool quick, double lastAppliedStamp,
                     unsigned checkerCount);

// Moves the critical entries to the front in one forward pass; they keep their order, the others may not.
void MoveCriticalFirst(DownloadList& list);

}  // namespace brightmoor::engine
