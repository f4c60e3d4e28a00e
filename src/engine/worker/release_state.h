#pragma once
// `release.dat`, beside `data.dat`: the newest signed release this folder has taken, so that an older
// signed list (a replay) is refused. 40 bytes: the release number as a little-endian 64-bit integer, then
// the SHA-256 of the list's signed bytes.

#include <filesystem>

#include "engine/signing/signed_list.h"

namespace brightmoor::engine {

// The file beside `dataFile` (the path of `data.dat`).
std::filesystem::path ReleaseStatePath(const std::filesystem::path& dataFile);

// Absent: release 0 (nothing taken yet). A file of another length is not one this launcher wrote and is
// read the same way.
ReleaseState ReadReleaseState(const std::filesystem::path& path);

// Written aside, synced and renamed like `data.dat`: a crash leaves the old state or the new one.
// Raises std::runtime_error naming the file on failure.
void WriteReleaseState(const std::filesystem::path& path, const ReleaseState& state);

}  // namespace brightmoor::engine
