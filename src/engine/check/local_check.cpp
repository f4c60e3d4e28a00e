#include "engine/check/local_check.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/check/checker_thread.h"
#include "engine/http/transfer_session.h"
#include "engine/run/messages.h"
#include "engine/update_list/saturating_add.h"

namespace brightmoor::engine {
namespace {

std::vector<std::unique_ptr<TCheckerThread>> StartCheckers(const RunContext& run, std::mutex& mutex,
                                                           std::size_t& nextEntry, DownloadList& list,
                                                           bool quick, double lastAppliedStamp,
                                                           unsigned count) {
    std::vector<std::unique_ptr<TCheckerThread>> checkers;
    checkers.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        try {
            checkers.push_back(
                std::make_unique<TCheckerThread>(run, mutex, nextEntry, list, quick, lastAppliedStamp));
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
void CheckLocalFiles(const RunContext& run, DownloadList& list, bool quick, double lastAppliedStamp) {
    CheckLocalFiles(run, list, quick, lastAppliedStamp, std::thread::hardware_concurrency());
}

void CheckLocalFiles(const RunContext& run, DownloadList& list, bool quick, double lastAppliedStamp,
                     unsigned checkerCount) {
    if (run.Stopped())
        return;
    MoveCriticalFirst(list);

    run.report.QueueStatus(message::kCheckingFiles);
    run.report.Pending().SetTotalMax(static_cast<std::int64_t>(list.size())).SetTotalPosition(0);
    run.report.UpdateUI();

    std::mutex mutex;
    std::size_t nextEntry = 0;
    list.emplace_back();
    {
        auto checkers =
            StartCheckers(run, mutex, nextEntry, list, quick, lastAppliedStamp, std::max(1u, checkerCount));
        for (auto checker = checkers.rbegin(); checker != checkers.rend(); ++checker) {
            (*checker)->WaitFor();
            checker->reset();
        }
    }
    if (run.Stopped()) {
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
    run.session.total = total;
    if (!list.empty())
        list.emplace_back();

    run.report.Pending().SetStatusText(std::string());
    run.report.UpdateUI();
}

}  // namespace brightmoor::engine
