#pragma once
// How far an ELF file's own contents reach: its header, every segment and section with bytes in the
// file, and the section header table. A program fresh from the linker ends exactly there; bytes behind
// that point were put there later (our resource bundle, or damage).

#include <cstdint>
#include <istream>
#include <optional>

namespace brightmoor::platform {

// Nothing for a file that is not a little-endian ELF file, or whose tables do not lie inside it.
std::optional<std::uint64_t> ElfExtent(std::istream& file, std::uint64_t fileSize);

}  // namespace brightmoor::platform
