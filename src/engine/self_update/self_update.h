#pragma once
// Replacing the launcher's own image when the update list names a newer one.
//
// A running image can be replaced on Linux: renaming a new file over its path leaves the running
// process on the old inode. So there is no helper script: the new image is received beside the old one
// and checked, given the old image's mode bits, renamed over it in one step, and started; then this
// application ends.

#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

class TDownloaderThread;

enum class SelfUpdateResult {
    Current = 0,    // the launcher image already has the listed digest; nothing done
    Restarting = 1, // the new image is in place and started; the application is ending
    Failed = -1,    // reported; the run goes on to its final step
    Replaced = 2,   // the new image is in place and the run goes on (a headless run keeps a launcher file)
};

SelfUpdateResult SelfUpdate(TDownloaderThread& worker, const File& self);

}  // namespace brightmoor::engine
