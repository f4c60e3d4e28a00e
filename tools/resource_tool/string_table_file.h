#pragma once
// The text form of a string table that the build embeds: one entry a line, "<id><TAB><text>".
// In the text, "\n" stands for a line feed and "\\" for a backslash. Blank lines and lines starting
// with "#" are skipped. The file is UTF-8.

#include <cstdint>
#include <istream>
#include <map>
#include <stdexcept>
#include <string>

namespace brightmoor::tools {

class StringTableSyntaxError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::map<std::int32_t, std::string> ReadStringTableFile(std::istream& in);

}  // namespace brightmoor::tools
