#include "engine/transfer/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/transfer/md5_context.h"
#include "platform/message_box.h"

namespace brightmoor::engine {

bool FileDigest(const std::filesystem::path& path, Md5Digest& digest) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        platform::ShowMessageBox(path.string(), std::to_string(error), platform::MessageIcon::None);
        return false;
    }
    Md5Context context;
    context.Init();
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor, block, sizeof(block));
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
