#pragma once
// What the fuzz targets and their seeds share: the fixed list the write-callback target receives into,
// and the reply a server would send for it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/update_list/file_entry.h"

namespace brightmoor::fuzz {

struct ListedFile {
    std::string path;  // as the list writes it
    std::string content;
};

const std::vector<ListedFile>& WriteCallbackFiles();
// The entries of WriteCallbackFiles with their digests and compressed sizes, then the end marker.
engine::DownloadList WriteCallbackList();
// Each file compressed as the server stores it, back to back as one batch reply carries them.
std::string WriteCallbackReply();

// The private seed of the Ed25519 key that signs the signed-list seed; the list target verifies with it.
std::array<std::uint8_t, 32> SigningSeed();

}  // namespace brightmoor::fuzz
