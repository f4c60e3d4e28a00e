#pragma once
// The text of `files.xml` as the launcher reads it: one entry per line in the canonical entry text.

#include <string>
#include <vector>

#include "engine/update_list/file_entry.h"

namespace brightmoor::publisher {

// `<critical|normal path="..." size="..." hash="..." [timestamp="..."] [once="once"] [sha256="..."]
// [length="..."] />`; the path
// with "&" written as "&amp;" and nothing else escaped (publishable paths hold no '"' or '<').
std::string CanonicalEntryText(const engine::File& entry);

// The whole list: a "self" element first when `self` has a path, then `entries` in the order given.
std::string UpdateListText(const engine::File& self, const std::vector<engine::File>& entries);

// The time stamp text: the double's bit pattern in lower-case hexadecimal digits, no prefix.
std::string TimestampText(std::uint64_t timestamp);

}  // namespace brightmoor::publisher
