#pragma once
// One entry of the update list and the containers the run moves entries through.

#include <array>
#include <bit>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brightmoor::engine {

// An update list that cannot be used; the run shows the text and stops.
class UpdateListError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha256Digest = std::array<std::uint8_t, 32>;

struct File {
    bool critical = false;  // always compared by digest
    bool once = false;      // never replaced once present
    std::string path;       // UTF-8, relative to the game folder, "\" separators as the list writes them
    Md5Digest hash{};
    std::int64_t size = 0;        // the list's byte count; after the check, 0 means nothing to fetch
    std::uint64_t timestamp = 0;  // bit pattern of a double; 0 when the list gives none
    // What a publisher that signs its releases lists beside the MD5: the content's SHA-256 and its byte
    // count. A signed list needs both; any list's `length` bounds what its entry may decode to.
    bool hasSha256 = false;
    Sha256Digest sha256{};
    std::int64_t length = -1;  // -1 when the list gives none

    // The all-zero entry: "no self entry", and the end marker of a DownloadList.
    File() = default;
    // Reads the digest from the first 32 characters of `hashText` (hexadecimal, either case); more
    // characters are ignored. Fewer, or a character that is not a digit, raise "Invalid hash: <text>".
    File(bool critical, bool once, std::string path, std::string_view hashText, std::int64_t size,
         std::uint64_t timestamp);

    double TimestampValue() const { return std::bit_cast<double>(timestamp); }
    bool IsEndMarker() const { return size == 0 && path.empty(); }
};

// The strict reading for the self entry: exactly 32 hexadecimal digits, else "Invalid hash: <text>".
void ParseHash(File& entry, std::string_view text);

// The digest as the list writes it: 32 lower-case hexadecimal digits.
std::string DigestToHex(const Md5Digest& digest);
// 64 lower-case hexadecimal digits.
std::string DigestToHex(const Sha256Digest& digest);
// Reads exactly 64 hexadecimal digits (either case); false for any other text.
bool ParseSha256Text(std::string_view text, Sha256Digest& digest);

// Orders entries by path without regard to letter case (Unicode simple case folding); paths that
// differ only in letter case are one key. An empty path sorts first.
struct FileLessByPath {
    bool operator()(const File& a, const File& b) const;
};

using FileSet = std::set<File, FileLessByPath>;
using DownloadList = std::vector<File>;

// -1, 0 or 1 as `a` sorts before, with or after `b` ignoring letter case.
int ComparePathsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace brightmoor::engine
