#pragma once
// In-memory bzip2 compression of a small buffer (the names of a batch request).

#include <cstddef>
#include <string>

namespace brightmoor::engine {

std::string Bz2Compress(const char* data, std::size_t length, int blockSize100k, int verbosity,
                        int workFactor);

}  // namespace brightmoor::engine
