/*
 * Reads and writes the release state as a fixed-length record: the release number's eight bytes,
 * lowest first, then the digest. Reading falls back to the default state when the file cannot be
 * opened or has any other length. Writing builds the whole record, then stages, commits and throws
 * with errno's text on failure.
 */
#include "engine/worker/release_state.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "engine/transfer/staged_file.h"

namespace brightmoor::engine {
namespace {

// Eight bytes of release number plus the digest; with the header's SHA-256 this is 40.
constexpr std::size_t kStateBytes = 8 + sizeof(Sha256Digest);

}  // namespace

std::filesystem::path ReleaseStatePath(const std::filesystem::path& dataFile) {
    return dataFile.parent_path() / "release.dat";
}

ReleaseState ReadReleaseState(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() != kStateBytes)
        return {};
    ReleaseState state;
    // Byte i fills bits 8i to 8i+7: bytes 01 02 then zeros give 0x0201, release 513. The unsigned
    // char cast keeps bytes above 0x7F from spreading sign bits.
    for (std::size_t i = 0; i < 8; ++i)
        state.release |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    std::memcpy(state.signedDigest.data(), bytes.data() + 8, state.signedDigest.size());
    return state;
}

void WriteReleaseState(const std::filesystem::path& path, const ReleaseState& state) {
    char bytes[kStateBytes];
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((state.release >> (8 * i)) & 0xFF);
    std::memcpy(bytes + 8, state.signedDigest.data(), state.signedDigest.size());
    // The game's folder may not exist before its first release is fetched.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    StagedFile file;
    if (!file.Open(path) || file.Write(bytes, sizeof(bytes)) != sizeof(bytes) || !file.CommitDurably())
        throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(errno));
}

}  // namespace brightmoor::engine
