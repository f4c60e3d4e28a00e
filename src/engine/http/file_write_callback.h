#pragma once
// The write callback of every file transfer: it hands the reply's bytes to the session's transfer
// sequence, which decodes them stream by stream into the entries' files. Only one 64 KiB output block is
// held at a time and no compressed byte is kept.

#include <cstddef>

namespace brightmoor::engine {

// libcurl write callback; `session` is the TransferSession. Returns size × count to go on, 0 to stop
// the transfer (libcurl then reports a write error).
std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* session);

}  // namespace brightmoor::engine
