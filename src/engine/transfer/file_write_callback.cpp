#include "engine/transfer/file_write_callback.h"

#include "engine/worker/downloader_thread.h"

namespace brightmoor::engine {

std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* userData) {
    auto& worker = *static_cast<TDownloaderThread*>(userData);
    const std::size_t n = size * count;
    // A worker being deleted stops taking bytes at once; the transfer then fails.
    if (worker.Terminated())
        return 0;
    return worker.Sequence().Consume(std::string_view(data, n)) == ConsumeResult::GoOn ? n : 0;
}

}  // namespace brightmoor::engine
