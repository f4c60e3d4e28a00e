/*
 * Builds the text of the update list one line per element. UpdateListText puts the optional self
 * element first and then uses CanonicalEntryText for each entry. Both share the path escaping and
 * the optional sha256 and length attributes, and TimestampText formats the time stamp in
 * hexadecimal.
 */
#include "list_writer.h"

#include <cstdio>

namespace brightmoor::publisher {
namespace {

// Only "&" is rewritten; every other character is copied as it is.
std::string EscapedPath(const std::string& path) {
    std::string escaped;
    escaped.reserve(path.size());
    for (const char c : path) {
        if (c == '&')
            escaped += "&amp;";
        else
            escaped.push_back(c);
    }
    return escaped;
}

// ` sha256="..." length="..."`, for the entries that carry them.
std::string ContentAttributes(const engine::File& entry) {
    std::string text;
    if (entry.hasSha256)
        text += " sha256=\"" + engine::DigestToHex(entry.sha256) + "\"";
    // A negative `length` means there is none, so the attribute is left out.
    if (entry.length >= 0)
        text += " length=\"" + std::to_string(entry.length) + "\"";
    return text;
}

}  // namespace

std::string TimestampText(std::uint64_t timestamp) {
    // 17 bytes hold the 16 hex digits of a 64-bit value plus the terminating NUL; 255 becomes
    // "ff".
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(timestamp));
    return digits;
}

std::string CanonicalEntryText(const engine::File& entry) {
    std::string text = std::string("<") + (entry.critical ? "critical" : "normal") + " path=\"" +
                       EscapedPath(entry.path) + "\" size=\"" + std::to_string(entry.size) + "\" hash=\"" +
                       engine::DigestToHex(entry.hash) + "\"";
    // A time stamp of 0 is left out of the text.
    if (entry.timestamp != 0)
        text += " timestamp=\"" + TimestampText(entry.timestamp) + "\"";
    if (entry.once)
        text += " once=\"once\"";
    text += ContentAttributes(entry) + " />";
    return text;
}

std::string UpdateListText(const engine::File& self, const std::vector<engine::File>& entries) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
    // An empty path leaves out the self element. When it is present, it never carries a time
    // stamp, `once` or the critical/normal choice.
    if (!self.path.empty()) {
        text += "<self path=\"" + EscapedPath(self.path) + "\" size=\"" + std::to_string(self.size) +
                "\" hash=\"" + engine::DigestToHex(self.hash) + "\"" + ContentAttributes(self) + " />\n";
    }
    for (const auto& entry : entries)
        text += CanonicalEntryText(entry) + "\n";
    text += "</files>\n";
    return text;
}

}  // namespace brightmoor::publisher
