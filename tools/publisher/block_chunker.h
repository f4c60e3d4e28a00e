#pragma once
// Cuts a large input into chunks that bzip2 compresses into exactly one block each, so that chunks can
// be compressed on separate threads and their blocks joined into one stream.

#include <cstddef>
#include <cstdint>

namespace brightmoor::publisher {

// The end of the longest chunk starting at `begin` (and ending at or before `end`) that a fresh bzip2
// stream with block size `blockSize100k` holds in a single block. bzip2 fills a block with its first
// run-length stage (runs of 4 to 255 equal bytes take 5 bytes), so the input that fits depends on the
// data: from about 720,000 bytes for the worst data up to far more for long runs at level 9.
std::size_t SingleBlockChunkEnd(const std::uint8_t* data, std::size_t begin, std::size_t end,
                                int blockSize100k);

}  // namespace brightmoor::publisher
