/*
 * Parses the string-table text into an id-ordered map one line at a time. It throws
 * StringTableSyntaxError, with the 1-based line number, at the first malformed line, unknown
 * escape or repeated id.
 */
#include "resource_tool/string_table_file.h"

#include <charconv>

namespace brightmoor::tools {
namespace {

std::string Unescape(const std::string& text, int lineNumber) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end reads as '\0' here and is reported as an unknown escape. For
        // example, the characters a, backslash, n, b become "a", a line feed and "b".
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == 'n') {
            out += '\n';
        } else if (next == '\\') {
            out += '\\';
        } else {
            throw StringTableSyntaxError("line " + std::to_string(lineNumber) + ": unknown escape after \\");
        }
        ++i;
    }
    return out;
}

}  // namespace

std::map<std::int32_t, std::string> ReadStringTableFile(std::istream& in) {
    std::map<std::int32_t, std::string> table;
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        // Dropping a trailing carriage return lets files with CRLF line ends parse the same way.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        const auto tab = line.find('\t');
        std::int32_t id = 0;
        const auto [end, error] =
            std::from_chars(line.data(), line.data() + (tab == std::string::npos ? 0 : tab), id);
        if (tab == std::string::npos || error != std::errc() || end != line.data() + tab) {
            throw StringTableSyntaxError("line " + std::to_string(lineNumber) + ": expected <id><TAB><text>");
        }
        if (!table.emplace(id, Unescape(line.substr(tab + 1), lineNumber)).second) {
            throw StringTableSyntaxError("line " + std::to_string(lineNumber) + ": id " + std::to_string(id) +
                                         " appears twice");
        }
    }
    return table;
}

}  // namespace brightmoor::tools
