#pragma once
// What an update run is given when it starts. The front end fills it before the worker starts; from then
// on the run only reads it, so its steps need no lock and no step sees another change it under its feet.

#include <filesystem>
#include <functional>
#include <string>

#include "engine/run/download_settings.h"
#include "engine/update_list/update_list.h"

namespace brightmoor::engine {

// How long a transfer may stay below the speed floor (kLowSpeedFloor, beside the transfer options): a
// minute leaves room for a batch script that starts slowly.
inline constexpr long kDefaultStallLimitSeconds = 60;

// How the local check computes digests: several files side by side where the processor allows it (the
// default), or one file after the other. Tests and the benchmark compare the two.
enum class DigestMode { SideBySide, OneAtATime };

struct RunConfiguration {
    DownloadSettings settings;
    // Folder the list's paths are relative to; empty means the working folder.
    std::filesystem::path localFolder;
    // The launcher image the list's self entry describes: the running executable, unless a headless run
    // keeps another launcher file current. Empty: the file the self entry names, in `localFolder`.
    std::filesystem::path launcherFile;
    // Name of the running launcher's file: a file of that name is received beside it as name + ".new".
    // Empty: the self entry's own path.
    std::string ownExecutableName;
    DigestMode digestMode = DigestMode::SideBySide;
    // Seconds below the speed floor after which a transfer is given up.
    long stallLimitSeconds = kDefaultStallLimitSeconds;
    // After installing a new launcher image: start it and end this application (the launcher), or go
    // on with the run (a headless run that keeps a launcher file current).
    bool restartAfterSelfUpdate = true;
    // Told of each pair of list entries that differ only in letter case (the second is dropped). The
    // launcher's window says nothing of them; a headless run warns its operator.
    CaseDuplicateReport caseDuplicate;
};

}  // namespace brightmoor::engine
