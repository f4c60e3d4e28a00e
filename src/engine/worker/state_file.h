#pragma once
// `data.dat`: the newest applied list time stamp, 8 bytes, a little-endian double.

#include <filesystem>

namespace brightmoor::engine {

// Replaces the file in one step after its bytes are on disk: a crash leaves the old stamp or the new
// one, never an empty or half-written file. Raises std::runtime_error naming the file on failure.
void WriteStateFile(const std::filesystem::path& path, double stamp);

}  // namespace brightmoor::engine
