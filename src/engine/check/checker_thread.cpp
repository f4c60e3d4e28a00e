#include "engine/check/checker_thread.h"

#include <sys/stat.h>

#include "engine/check/check_decision.h"
#include "engine/transfer/file_digest.h"
#include "engine/transfer/staged_file.h"
#include "engine/worker/downloader_thread.h"

namespace brightmoor::engine {

TCheckerThread::TCheckerThread(TDownloaderThread& worker, std::mutex& mutex, std::size_t& nextEntry,
                               DownloadList& list, bool quick, double storedStamp)
    : worker_(worker),
      mutex_(mutex),
      nextEntry_(nextEntry),
      list_(list),
      quick_(quick),
      storedStamp_(storedStamp) {
    Start();
}

TCheckerThread::~TCheckerThread() {
    StopAndWait();
}

// A window that deletes the worker mid-check waits for it, and the worker waits for its checkers: they
// stop taking entries rather than work through the rest of a full check first.
bool TCheckerThread::StopRequested() const {
    return Terminated() || worker_.Terminated();
}

bool TCheckerThread::TakeEntry(std::size_t& index) {
    std::lock_guard lock(mutex_);
    if (StopRequested())
        return false;
    index = nextEntry_;
    // The end marker is known by its place, the last one, so nothing the list holds can end the check early.
    const bool endMarker = index + 1 >= list_.size();
    if (!endMarker)
        nextEntry_ = index + 1;
    positionToShow_ = static_cast<std::int64_t>(index);
    // Queued under the mutex, so the window receives the positions in the order the entries were taken.
    // Only the bar moves: the taskbar button follows the downloads, not the check.
    ProgressBar* bar = worker_.Settings().totalBar;
    const std::int64_t position = positionToShow_;
    worker_.Window().Queue([bar, position] { bar->SetPosition(position); });
    return !endMarker;
}

void TCheckerThread::Execute() {
    std::size_t index = 0;
    while (TakeEntry(index))
        Decide(list_[index]);
}

void TCheckerThread::Decide(File& entry) {
    const std::filesystem::path path = LocalPath(worker_.localFolder, entry.path);
    struct stat status {};
    const bool exists = ::stat(path.c_str(), &status) == 0;  // a link counts as its target
    switch (CheckDecision(entry, exists, quick_, storedStamp_)) {
        case CheckAction::Download:
            return;
        case CheckAction::Keep:
            entry.size = 0;
            return;
        case CheckAction::CompareDigest:
            break;
    }
    // The bar shows the entry whose digest is being computed, however long that takes.
    ProgressBar* bar = worker_.Settings().totalBar;
    const std::int64_t position = positionToShow_;
    if (!worker_.Window().Synchronize([bar, position] { bar->SetPosition(position); }, worker_.StopToken()))
        return;
    Md5Digest digest{};
    if (FileDigest(path, digest) && digest == entry.hash)
        entry.size = 0;
}

}  // namespace brightmoor::engine
