/*
 * Stores a stamp as its double's eight bytes, lowest first, through a staged file committed
 * durably; any failed step throws with errno's text.
 */
#include "engine/worker/state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/transfer/staged_file.h"

namespace brightmoor::engine {

void WriteStateFile(const std::filesystem::path& path, double stamp) {
    // The raw bits are kept exactly, so reading them back gives the same double.
    std::uint64_t bits = std::bit_cast<std::uint64_t>(stamp);
    char bytes[8];
    for (char& byte : bytes) {
        byte = static_cast<char>(bits & 0xFF);
        bits >>= 8;
    }
    StagedFile file;
    if (!file.Open(path) || file.Write(bytes, sizeof(bytes)) != sizeof(bytes) || !file.CommitDurably())
        throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(errno));
}

}  // namespace brightmoor::engine
