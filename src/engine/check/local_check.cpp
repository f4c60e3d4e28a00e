#include "engine/check/local_check.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/check/checker_thread.h"
#include "engine/update_list/saturating_add.h"
#include "engine/worker/downloader_thread.h"
#include "engine/worker/messages.h"

namespace brightmoor::engine {
namespace {

std::vector<std::unique_ptr<TCheckerThread>> StartCheckers(TDownloaderThread& worker, std::mutex& mutex,
                                                           std::size_t& nextEntry, DownloadList& list,
                                                           bool quick, double lastAppliedStamp,
                                                           unsigned count) {
    std::vector<std::unique_ptr<TCheckerThread>> checkers;
    checkers.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        try {
            checkers.push_back(
                std::make_unique<TCheckerThread>(worker, mutex, nextEntry, list, quick, lastAppliedStamp));
        } catch (const std::system_error&) {
            // The system refused another thread: the checkers already running share the whole list.
            if (checkers.empty())
                throw;
            break;
        }
    }
    return checkers;
}

}  // namespace

void MoveCriticalFirst(DownloadList& list) {
    auto firstOther = std::find_if(list.begin(), list.end(), [](const File& e) { return !e.critical; });
    if (firstOther == list.end())
        return;
    for (auto later = std::next(firstOther); later != list.end(); ++later) {
        if (later->critical) {
            std::swap(*later, *firstOther);
            ++firstOther;
        }
    }
}

// One checker per logical processor, so the digests of a full check use every core.
void CheckLocalFiles(TDownloaderThread& worker, DownloadList& list, bool quick, double lastAppliedStamp) {
    CheckLocalFiles(worker, list, quick, lastAppliedStamp, std::thread::hardware_concurrency());
}

void CheckLocalFiles(TDownloaderThread& worker, DownloadList& list, bool quick, double lastAppliedStamp,
                     unsigned checkerCount) {
    if (worker.Terminated())
        return;
    MoveCriticalFirst(list);

    worker.QueueStatus(message::kCheckingFiles);
    worker.pending.SetTotalMax(static_cast<std::int64_t>(list.size())).SetTotalPosition(0);
    worker.UpdateUI();

    std::mutex mutex;
    std::size_t nextEntry = 0;
    list.emplace_back();
    {
        auto checkers = StartCheckers(worker, mutex, nextEntry, list, quick, lastAppliedStamp,
                                      std::max(1u, checkerCount));
        for (auto checker = checkers.rbegin(); checker != checkers.rend(); ++checker) {
            (*checker)->WaitFor();
            checker->reset();
        }
    }
    if (worker.Terminated()) {
        list.pop_back();
        return;
    }

    // Entries found current, and the end marker, drop out in one pass that keeps the order; erasing them
    // one by one would move the rest of a 100,000-entry list once per entry.
    list.erase(std::remove_if(list.begin(), list.end(), [](const File& e) { return e.size == 0; }),
               list.end());
    std::int64_t total = 0;
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry)
        total = SaturatingAdd(total, entry->size);
    worker.total = total;
    if (!list.empty())
        list.emplace_back();

    worker.pending.SetStatusText(std::string());
    worker.UpdateUI();
}

}  // namespace brightmoor::engine
