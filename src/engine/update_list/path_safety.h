#pragma once
// Paths in the update list come from the network: a path that could reach outside the game folder must
// never be written to.

#include <optional>
#include <string>
#include <string_view>

namespace brightmoor::engine {

// Why `path` is unsafe to write below the game folder, or nothing when it is safe. Refused: empty,
// absolute ("\" or "/" first), a drive letter, a ".." segment (either separator), a control character.
std::optional<std::string> UnsafePathReason(std::string_view path);

}  // namespace brightmoor::engine
