/*
 * Makes test content and the download list a worker expects. Compress and Md5Of give the object
 * and digest a server would hold, and MakeServedFile pairs them with a path. ListFor and
 * Concatenated derive the download list and a batch body from the same ServedFile set, and
 * HandOver primes a worker's session total before starting its sequence.
 */
#include "streams.h"

#include <random>

#include "engine/transfer/bz2_compress.h"
#include "engine/transfer/md5_context.h"

namespace brightmoor::testing {

std::string Compress(std::string_view content, int blockSize100k) {
    return engine::Bz2Compress(content.data(), content.size(), blockSize100k, 0, 0);
}

engine::Md5Digest Md5Of(std::string_view content) {
    engine::Md5Context context;
    context.Init();
    context.Update(content.data(), content.size());
    return context.Final();
}

std::string NoiseBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    // Deterministic for a given seed; each byte is the low eight bits of one 32-bit draw.
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

ServedFile MakeServedFile(std::string path, std::string content) {
    std::string compressed = Compress(content);
    return {std::move(path), std::move(content), std::move(compressed)};
}

engine::DownloadList ListFor(const std::vector<ServedFile>& files) {
    engine::DownloadList list;
    for (const ServedFile& file : files) {
        engine::File entry;
        entry.path = file.path;
        entry.hash = Md5Of(file.content);
        // Size is the compressed length, while the hash covers the uncompressed content.
        entry.size = static_cast<std::int64_t>(file.compressed.size());
        list.push_back(entry);
    }
    // The list ends with one default-constructed File after the real entries.
    list.push_back(engine::File());
    return list;
}

std::string Concatenated(const std::vector<ServedFile>& files) {
    std::string body;
    for (const ServedFile& file : files)
        body += file.compressed;
    return body;
}

void HandOver(engine::TDownloaderThread& worker, engine::DownloadList& list) {
    // The total is summed from every entry's size before BeginSequence starts the sequence.
    worker.Session().total = 0;
    for (const engine::File& entry : list)
        worker.Session().total += entry.size;
    worker.BeginSequence(list);
}

}  // namespace brightmoor::testing
