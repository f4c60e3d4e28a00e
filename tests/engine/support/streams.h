#pragma once
// Building update-list entries together with the compressed objects a server would send for them.

#include <string>
#include <string_view>
#include <vector>

#include "engine/update_list/file_entry.h"
#include "engine/worker/downloader_thread.h"

namespace brightmoor::testing {

std::string Compress(std::string_view content, int blockSize100k = 9);
engine::Md5Digest Md5Of(std::string_view content);
// Deterministic bytes that do not compress, for exercising many chunks and full output blocks.
std::string NoiseBytes(std::size_t size, unsigned seed);

struct ServedFile {
    std::string path;  // as the list writes it, "\" between folders
    std::string content;
    std::string compressed;
};

ServedFile MakeServedFile(std::string path, std::string content);
// The entries for `files` in order, followed by the end marker; `size` is each compressed object's length.
engine::DownloadList ListFor(const std::vector<ServedFile>& files);
// Points `worker` at `list` as the downloads do before a transfer sequence: first entry, nothing received
// yet, the total the sum of the entries' sizes.
void HandOver(engine::TDownloaderThread& worker, engine::DownloadList& list);
// The objects of `files` back to back, as one batch reply carries them.
std::string Concatenated(const std::vector<ServedFile>& files);

}  // namespace brightmoor::testing
