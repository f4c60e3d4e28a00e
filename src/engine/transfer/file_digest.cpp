/*
 * Opens a file read-only, refusing folders, and computes its MD5 by reading it in 64 KiB pieces.
 * When the file cannot be opened, the presenter gets the file's path and the errno number as text.
 */
#include "engine/transfer/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/transfer/md5_context.h"

namespace brightmoor::engine {

int OpenForDigest(const std::filesystem::path& path, const platform::MessagePresenter& show) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A folder opens for reading too, and reading it fails at once: it would pass for an empty file.
    struct stat status {};
    if (descriptor >= 0 && ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        descriptor = -1;
        // Setting errno after the close makes the folder case below report EISDIR like any open
        // error.
        errno = EISDIR;
    }
    if (descriptor < 0) {
        const int error = errno;
        show(path.string(), std::to_string(error), platform::MessageIcon::None);
    }
    return descriptor;
}

bool FileDigest(const std::filesystem::path& path, Md5Digest& digest,
                const platform::MessagePresenter& show) {
    const int descriptor = OpenForDigest(path, show);
    if (descriptor < 0)
        return false;
    Md5Context context;
    context.Init();
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor, block, sizeof(block));
        // An interrupted read is retried. Any other error, or the end of the file, ends the loop,
        // so the digest covers the bytes read so far.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        context.Update(block, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    digest = context.Final();
    return true;
}

}  // namespace brightmoor::engine
