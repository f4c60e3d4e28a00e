/*
 * Writes a transfer's file through a raw descriptor, which each Open creates or truncates with
 * mode 0644 after closing any file open before. Also maps update-list paths to local ones.
 */
#include "engine/transfer/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace brightmoor::engine {

bool OutputFile::Open(const std::filesystem::path& path) {
    Close();
    descriptor_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return descriptor_ >= 0;
}

std::size_t OutputFile::Write(const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t result = ::write(descriptor_, data + written, size - written);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A write that takes no bytes would loop forever, so it is reported as a full disk: the
        // caller sees a short count with errno set.
        if (result == 0) {
            errno = ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    return written;
}

void OutputFile::Close() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

std::filesystem::path LocalPath(const std::filesystem::path& base, std::string_view listPath) {
    std::string local(listPath);
    for (char& c : local) {
        if (c == '\\')
            c = '/';
    }
    // Example: "data\maps\a.bin" under base "/game" becomes "/game/data/maps/a.bin".
    return base.empty() ? std::filesystem::path(local) : base / local;
}

}  // namespace brightmoor::engine
