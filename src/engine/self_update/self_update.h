#pragma once
// Replacing the launcher's own image when the update list names a newer one.
//
// A running image can be replaced on Linux: renaming a new file over its path leaves the running
// process on the old inode. So there is no helper script: the new image is received beside the old one
// and checked, given the old image's mode bits, renamed over it in one step, and started; then this
// application ends.

#include <filesystem>
#include <string>

#include "engine/run/run_context.h"
#include "engine/run/step_outcome.h"
#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

// The launcher file the self entry keeps current, and the name under which a sequence receives it beside
// itself: the configuration's, or for a headless run that named none, the file the self entry names.
struct LauncherImage {
    std::filesystem::path file;
    std::string name;
};
LauncherImage ResolveLauncherImage(const RunConfiguration& configuration, const File& self);

// GoOn when the launcher image already has the listed digest, or when the new image is in place and the
// run goes on (a headless run keeps a launcher file); Restarting when the new image has been started and
// the application should end (the front end that owns the process asks for that); TransferFailed or
// NotPlaced when the image could not be fetched.
StepOutcome SelfUpdate(const RunContext& run, const File& self, const LauncherImage& launcher);

}  // namespace brightmoor::engine
