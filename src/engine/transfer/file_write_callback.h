#pragma once
// The write callback of every file transfer. A reply body is a run of complete bzip2 streams, one for
// each entry of the worker's list from `current` on; each stream is decompressed as it arrives straight
// into its file, digested, checked at its end, and the next entry opened. Only one 64 KiB output block is
// held at a time and no compressed byte is kept.

#include <cstddef>

namespace brightmoor::engine {

inline constexpr std::size_t kDecodeBlockSize = 65536;

// libcurl write callback; `worker` is the TDownloaderThread. Returns size × count to go on, 0 to abort
// the transfer (libcurl then reports a write error).
std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* worker);

}  // namespace brightmoor::engine
