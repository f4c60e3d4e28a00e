#pragma once
// The MD5 digest of a file on disk. Safe to call from several threads at once.

#include <filesystem>

#include "engine/update_list/file_entry.h"
#include "platform/message_box.h"

namespace brightmoor::engine {

// False, after a box naming the file and the system error (through `show`, which may be called from
// any thread that digests), when the file cannot be opened; `digest` is then left alone. A read error
// part-way gives the digest of the bytes read until then.
bool FileDigest(const std::filesystem::path& path, Md5Digest& digest, const platform::MessagePresenter& show);

// The file opened for reading as FileDigest opens it: a descriptor, or -1 after the same box.
int OpenForDigest(const std::filesystem::path& path, const platform::MessagePresenter& show);

}  // namespace brightmoor::engine
