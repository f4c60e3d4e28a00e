#pragma once
// `brightmoor-publish build`: turns a game folder into a release folder an update server can serve.
//
// The release holds one bzip2 object per file (`<path>.bz2`, a single stream) and `files.xml`, numbered
// one above the earlier list and, with a key, signed (docs/release-signing.md). Built
// over an earlier release it is incremental: unchanged files keep their objects and time stamps, changed
// and new files get one new time stamp above every earlier one, and the objects of removed files go
// once the new list is in place. Objects are renamed into place before the list, so a client never
// reads a list that names an object not yet there.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brightmoor::publisher {

// A release that cannot be built as asked; the text says why and what to do.
class PublishError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct BuildOptions {
    std::filesystem::path gameFolder;
    std::filesystem::path releaseFolder;
    std::optional<std::filesystem::path> launcher;  // published as the list's self entry
    std::vector<std::string> criticalGlobs;
    std::vector<std::string> onceGlobs;
    unsigned threads = 0;  // 0: one per core
    bool showProgress = false;
    // The private key that signs the list (keygen's file); none: the list is written unsigned.
    std::optional<std::filesystem::path> signKey;
    // Days from now after which a launcher refuses the list (so a release cannot be withheld for ever).
    std::optional<unsigned> validDays;
    bool followLinks = false;  // publish the content of symbolic links to files
};

struct BuildSummary {
    std::size_t files = 0;       // entries in the new list, the self entry included
    std::size_t compressed = 0;  // objects written
    std::size_t reused = 0;      // objects kept from the earlier release
    std::size_t removed = 0;     // objects deleted with their files
    std::uint64_t bytesIn = 0;   // bytes of the game files
    std::uint64_t bytesOut = 0;  // bytes of all listed objects
    double seconds = 0;
    std::uint64_t release = 0;  // the new list's release number
    bool signedList = false;
};

BuildSummary BuildRelease(const BuildOptions& options, std::ostream& notes);

// The object of a list path inside the release folder: "\" becomes "/", ".bz2" is appended.
std::filesystem::path ObjectPath(const std::filesystem::path& releaseFolder, const std::string& listPath);

}  // namespace brightmoor::publisher
