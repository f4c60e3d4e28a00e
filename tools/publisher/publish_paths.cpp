/*
 * Checks list paths against what the launcher can carry and matches glob patterns against them.
 * PublishPathProblem applies the engine's unsafe-path rule and then the publisher's own checks,
 * returning the first reason found. GlobMatches turns "/" into "\", picks which part of the path
 * to compare, and hands both to the recursive Matches.
 */
#include "publish_paths.h"

#include "engine/update_list/path_safety.h"
#include "engine/update_list/text_limits.h"
#include "platform/utf16.h"

namespace brightmoor::publisher {
namespace {

// Backtracking match one character or wildcard at a time; an empty pattern matches only empty
// text.
bool Matches(std::string_view pattern, std::string_view text) {
    if (pattern.empty())
        return text.empty();
    if (pattern.starts_with("**")) {
        std::string_view rest = pattern.substr(2);
        // "**\" also matches no folder at all.
        if (rest.starts_with('\\') && Matches(rest.substr(1), text))
            return true;
        // "**" tries every suffix, across separators too: "**.dds" matches "a\b.dds" at skip 3.
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (Matches(rest, text.substr(skip)))
                return true;
        }
        return false;
    }
    if (pattern.front() == '*') {
        // A single "*" also tries the suffix that starts at a separator, then stops, so it never
        // consumes one: "*.dds" fails on "a\b.dds".
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (Matches(pattern.substr(1), text.substr(skip)))
                return true;
            if (skip < text.size() && text[skip] == '\\')
                break;
        }
        return false;
    }
    if (text.empty())
        return false;
    // "?" takes any one character but a separator; any other pattern character must equal the
    // text's exactly, letter case included.
    if (pattern.front() == '?' ? text.front() != '\\' : pattern.front() == text.front())
        return Matches(pattern.substr(1), text.substr(1));
    return false;
}

}  // namespace

std::optional<std::string> PublishPathProblem(std::string_view listPath) {
    if (auto reason = engine::UnsafePathReason(listPath))
        return reason;
    if (!platform::Utf8ToUtf16(listPath))
        return "not valid UTF-8";
    // The launcher sends each name as UTF-8 of at most 4,094 bytes and cuts longer ones.
    if (listPath.size() >= engine::kMaxUtf8Bytes)
        return "longer than 4,094 bytes";
    if (listPath.find('*') != std::string_view::npos)
        return "\"*\" separates the names of a batch request";
    if (listPath.find_first_of("\"<") != std::string_view::npos)
        return "'\"' and '<' cannot be written in the list";
    std::size_t segmentStart = 0;
    // Reaching the end closes the last segment, so a leading, trailing or doubled separator, or a
    // "." folder, is refused.
    for (std::size_t i = 0; i <= listPath.size(); ++i) {
        if (i == listPath.size() || listPath[i] == '\\') {
            if (i == segmentStart || listPath.substr(segmentStart, i - segmentStart) == ".")
                return "empty or \".\" folder name";
            segmentStart = i + 1;
        }
    }
    return std::nullopt;
}

bool GlobMatches(std::string_view pattern, std::string_view listPath) {
    std::string normalized(pattern);
    for (char& c : normalized) {
        if (c == '/')
            c = '\\';
    }
    // A leading separator anchors the pattern at the top of the game folder.
    if (normalized.starts_with('\\'))
        return Matches(std::string_view(normalized).substr(1), listPath);
    // With no separator, only the file name after the last "\" is compared: "*.ogg" matches
    // "music\x.ogg" through "x.ogg".
    if (normalized.find('\\') == std::string::npos) {
        const std::size_t lastSeparator = listPath.rfind('\\');
        return Matches(normalized, lastSeparator == std::string_view::npos
                                       ? listPath
                                       : listPath.substr(lastSeparator + 1));
    }
    return Matches(normalized, listPath);
}

}  // namespace brightmoor::publisher
