#pragma once
// `brightmoor-publish verify`: checks a release the way the launcher will use it.

#include <filesystem>
#include <string>
#include <vector>

namespace brightmoor::publisher {

struct VerifyReport {
    std::size_t entries = 0;            // the self entry included
    std::vector<std::string> problems;  // one line each, "path: what is wrong"
};

// Reads files.xml as the launcher does and checks every entry: the object exists, its length is the
// listed size, it is exactly one bzip2 stream and it decompresses to the listed MD5 and, where listed,
// SHA-256 and length. With `publicKey` (base64) the list must also be signed with it, unexpired, and
// name the SHA-256 and length of every entry, as a launcher with that key demands.
VerifyReport VerifyRelease(const std::filesystem::path& releaseFolder, unsigned threads,
                           const std::string& publicKey = {});

}  // namespace brightmoor::publisher
