#pragma once
// The update list's transfer into memory, with the announced length sizing both bars.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brightmoor::engine {

// A list body beyond this is refused: the transfer stops instead of filling memory. A real list of a
// hundred thousand entries is under 20 MiB.
inline constexpr std::size_t kListSizeLimit = 64u << 20;

// The length a header line announces: the number after the line's first ":" when the line holds
// "Content-Length:" (letter case as written), 0 when no number follows; nothing for any other line.
bool ParseContentLength(std::string_view line, std::int64_t& length);

// libcurl callbacks; `session` is the TransferSession.
std::size_t HeaderCallback(char* buffer, std::size_t size, std::size_t count, void* session);
std::size_t ListWriteCallback(char* data, std::size_t size, std::size_t count, void* session);

}  // namespace brightmoor::engine
