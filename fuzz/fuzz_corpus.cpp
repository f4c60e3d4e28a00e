/*
 * Builds the fixed three-file list the write-callback fuzz target downloads into, and the server
 * reply for it, plus the Ed25519 signing seed. The list and the reply both come from
 * WriteCallbackFiles compressed the same way, so each listed size equals the length of that file's
 * stream in the reply.
 */
#include "fuzz_corpus.h"

#include "engine/transfer/bz2_compress.h"
#include "engine/transfer/md5_context.h"

namespace brightmoor::fuzz {
namespace {

std::string Compressed(const std::string& content) {
    return engine::Bz2Compress(content.data(), content.size(), 9, 0, 0);
}

// Xorshift from a fixed state, so the noise is the same on every run; each byte is the state's low
// eight bits.
std::string Noise(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

}  // namespace

const std::vector<ListedFile>& WriteCallbackFiles() {
    static const std::vector<ListedFile> files = {
        {"a.txt", "first file\r\n"}, {"data\\b.bin", Noise(3000)}, {"c.txt", "third"}};
    return files;
}

engine::DownloadList WriteCallbackList() {
    engine::DownloadList list;
    for (const auto& file : WriteCallbackFiles()) {
        engine::Md5Context digest;
        digest.Init();
        digest.Update(file.content.data(), file.content.size());
        // The size is the compressed length, not the content's.
        list.emplace_back(false, false, file.path, engine::DigestToHex(digest.Final()),
                          static_cast<std::int64_t>(Compressed(file.content).size()), 0);
    }
    // The default entry closes the list as its end marker.
    list.emplace_back();
    return list;
}

std::string WriteCallbackReply() {
    std::string reply;
    for (const auto& file : WriteCallbackFiles())
        reply += Compressed(file.content);
    return reply;
}

std::array<std::uint8_t, 32> SigningSeed() {
    std::array<std::uint8_t, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i)
        seed[i] = static_cast<std::uint8_t>(7 * i + 1);
    return seed;
}

}  // namespace brightmoor::fuzz
