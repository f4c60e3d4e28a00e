#include "engine/check/local_check.h"

#include "engine/worker/downloader_thread.h"

namespace brightmoor::engine {

void CheckLocalFiles(TDownloaderThread& worker, DownloadList& list, bool, double) {
    if (worker.Terminated())
        return;
    std::erase_if(list, [](const File& entry) { return entry.size == 0; });
    worker.total = 0;
    for (const File& entry : list)
        worker.total += entry.size;
    if (!list.empty())
        list.emplace_back();
}

}  // namespace brightmoor::engine
