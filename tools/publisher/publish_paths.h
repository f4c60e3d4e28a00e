#pragma once
// Which game files can be published: a name the launcher would refuse, drop or cut must be stopped when
// the release is built, not discovered by players.

#include <optional>
#include <string>
#include <string_view>

namespace brightmoor::publisher {

// Why `listPath` (a path as the list writes it, "\" between folders) cannot be published, or nothing.
// Adds to the launcher's own rules for unsafe paths: valid UTF-8, short enough for the launcher's
// request texts, and none of the characters that the list text or a batch request cannot carry.
std::optional<std::string> PublishPathProblem(std::string_view listPath);

// Whether `pattern` matches `listPath`. Patterns may use "/" or "\" between folders; "*" and "?" stay
// within one folder level and "**" crosses levels. A pattern without a folder separator is matched
// against the file name alone, wherever the file lies; a leading separator anchors it at the top.
bool GlobMatches(std::string_view pattern, std::string_view listPath);

}  // namespace brightmoor::publisher
