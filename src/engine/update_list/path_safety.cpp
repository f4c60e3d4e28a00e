/*
 * Checks one list path and returns the first rule it breaks, in this order: empty, leading
 * separator, drive letter, control character, ".." segment. The order decides which reason is
 * reported when several apply.
 */
#include "engine/update_list/path_safety.h"

namespace brightmoor::engine {

std::optional<std::string> UnsafePathReason(std::string_view path) {
    if (path.empty())
        return "empty path";
    if (path.front() == '\\' || path.front() == '/')
        return "absolute path";
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':')
        return "path with a drive letter";
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "control character in path";
    }
    std::size_t segmentStart = 0;
    // `i` runs up to size() inclusive, so the last segment is checked too: "a/.." is caught at the
    // end. "..." and "..x" pass.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            if (path.substr(segmentStart, i - segmentStart) == "..")
                return "\"..\" in path";
            segmentStart = i + 1;
        }
    }
    return std::nullopt;
}

}  // namespace brightmoor::engine
